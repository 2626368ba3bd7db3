import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import type { RasterImage } from './raster_image';
import type { ReceiptData } from './receipt_data';
import { renderReceiptEscPos, type EscPosOptions } from './render_receipt_escpos';

// 5 Jan 2025, 3:07 PM in Karachi.
const SOLD_AT = Date.UTC(2025, 0, 5, 10, 7);

const RECEIPT: ReceiptData = {
  kind: 'sale',
  duplicate: false,
  storeName: 'Al Shifa Pharmacy',
  drugLicenseNo: 'DL-0451',
  address: 'Main Bazar, Lahore',
  phone: '042-3571',
  ntn: '1234567-8',
  strn: '',
  logo: null,
  footer: 'Thank you',
  number: 'INV-2025-000042',
  originalInvoiceNo: null,
  date: SOLD_AT,
  cashierName: 'Sana',
  counterName: null,
  customerName: null,
  doctorName: null,
  lines: [{ name: 'Panadol 500mg', qtyText: '1 Pack', amount: 73_000, discount: 0, lineTotal: 73_000 }],
  subtotal: 73_000,
  discount: 0,
  tax: 0,
  total: 73_000,
  payments: [{ label: 'Cash', amount: 73_000, received: 100_000, change: 27_000, referenceNo: null }],
  payTo: [],
  customerBalance: null,
  vendorCredit: null,
  fiscal: null,
};

const ON_58: EscPosOptions = { width: 58, openDrawer: false, logo: null, fiscalLogo: null, softwareRegistrationNo: null };
const ON_80: EscPosOptions = { ...ON_58, width: 80 };

/** The characters as their codes, nothing folded: expected bytes are written out by hand. */
const t = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
/** The printed text of a receipt, commands and all, for looking for lines in it. */
const latin1 = (bytes: Uint8Array) => String.fromCharCode(...bytes);

describe('renderReceiptEscPos', () => {
  it('lays out a one-line cash sale on 58 mm paper byte for byte', () => {
    const rule = [...t('-'.repeat(32)), 10];
    expect(Array.from(renderReceiptEscPos(RECEIPT, ON_58))).toEqual([
      0x1b, 0x40, 0x1b, 0x61, 1,
      // The name at double size, wrapped at 16.
      0x1b, 0x45, 1, 0x1d, 0x21, 0x11,
      ...t('Al Shifa'), 10,
      ...t('Pharmacy'), 10,
      0x1d, 0x21, 0, 0x1b, 0x45, 0,
      ...t('Drug Lic. DL-0451'), 10,
      ...t('Main Bazar, Lahore'), 10,
      ...t('Ph: 042-3571'), 10,
      ...t('NTN 1234567-8'), 10,
      10,
      0x1b, 0x45, 1, ...t('SALE INVOICE'), 10, 0x1b, 0x45, 0,
      0x1b, 0x61, 0,
      // Number and date do not fit on one line: the number is never cut, the date goes below.
      ...t('Invoice: INV-2025-000042'), 10,
      ...t(' '.repeat(14) + '5 Jan 2025 3:07 PM'), 10,
      ...t('Cashier: Sana'), 10,
      ...rule,
      // Quantity 6 wide ("1 Pack"), amount 6, the name the remaining 18.
      0x1b, 0x45, 1, ...t('Item' + ' '.repeat(14) + ' ' + '   Qty' + ' ' + 'Amount'), 10, 0x1b, 0x45, 0,
      ...rule,
      ...t('Panadol 500mg' + ' '.repeat(5) + ' ' + '1 Pack' + ' ' + '   730'), 10,
      ...rule,
      ...t('Subtotal' + ' '.repeat(21) + '730'), 10,
      0x1b, 0x45, 1, 0x1d, 0x21, 1,
      ...t('TOTAL' + ' '.repeat(21) + 'Rs 730'), 10,
      0x1d, 0x21, 0, 0x1b, 0x45, 0,
      ...t('Cash' + ' '.repeat(25) + '730'), 10,
      ...t('  Received' + ' '.repeat(17) + '1,000'), 10,
      ...t('  Change' + ' '.repeat(21) + '270'), 10,
      ...rule,
      0x1b, 0x61, 1,
      ...t('Thank you'), 10,
      0x1d, 0x68, 60, 0x1d, 0x77, 2, 0x1d, 0x48, 0, 0x1d, 0x6b, 73, 17, 0x7b, 0x42, ...t('INV-2025-000042'),
      10,
      ...t('INV-2025-000042'), 10,
      10, 10, 10,
      0x1d, 0x56, 66, 0,
    ]);
  });

  it('prints nothing of user text but printable ASCII: hostile texts render as the clean ones', () => {
    const hostile = (s: string) => `\u001b@\u001dV${s}\u0000\u001bp\r\n\t\u009b`;
    const dirty: ReceiptData = {
      ...RECEIPT,
      storeName: hostile(RECEIPT.storeName),
      address: hostile(RECEIPT.address),
      number: hostile(RECEIPT.number),
      cashierName: hostile('Sana'),
      customerName: hostile('Ali'),
      footer: hostile('Thank you'),
      lines: [{ ...RECEIPT.lines[0], name: hostile('Panadol 500mg'), qtyText: hostile('1 Pack') }],
      payments: [{ ...RECEIPT.payments[0], label: hostile('Cash'), referenceNo: hostile('TX-1') }],
      payTo: [{ name: hostile('Bank'), title: hostile('Al Shifa'), accountNo: hostile('0123') }],
      vendorCredit: hostile('Quorvex'),
    };
    const clean = (s: string) => `@V${s}p`;
    const plain: ReceiptData = {
      ...RECEIPT,
      storeName: clean(RECEIPT.storeName),
      address: clean(RECEIPT.address),
      number: clean(RECEIPT.number),
      cashierName: clean('Sana'),
      customerName: clean('Ali'),
      footer: clean('Thank you'),
      lines: [{ ...RECEIPT.lines[0], name: clean('Panadol 500mg'), qtyText: clean('1 Pack') }],
      payments: [{ ...RECEIPT.payments[0], label: clean('Cash'), referenceNo: clean('TX-1') }],
      payTo: [{ name: clean('Bank'), title: clean('Al Shifa'), accountNo: clean('0123') }],
      vendorCredit: clean('Quorvex'),
    };
    expect(Array.from(renderReceiptEscPos(dirty, ON_80))).toEqual(Array.from(renderReceiptEscPos(plain, ON_80)));
  });
});

// Golden receipts: the bytes of each variant as hex, a line break after every LF, checked by
// hand once. A deliberate change of layout rewrites them with QIV_WRITE_GOLDEN=1; review the diff.
const GOLDEN_DIR = join(__dirname, 'receipt_escpos_golden');

/** 16 × 2 dots: a black bar over a checker row. */
const LOGO: RasterImage = { width: 16, height: 2, data: Uint8Array.from([0xff, 0xff, 0xaa, 0x55]) };
const FISCAL_LOGO: RasterImage = { width: 8, height: 1, data: Uint8Array.from([0x81]) };
const ACCEPTED = { status: 'accepted', invoiceNo: '1234567890123456789012', qrPayload: '1234567890123456789012|20250105150700|730', serviceFee: 100, sandbox: false } as const;
const FULL_HEADER: Partial<ReceiptData> = { strn: '17-00-1234-567-89', counterName: 'Counter 2', customerName: 'Bilal Khan', doctorName: 'Dr. Ayesha' };
const TWO_LINES: Partial<ReceiptData> = {
  lines: [
    { name: 'Augmentin 625mg Tablets (film coated)', qtyText: '2 Strip', amount: 129_000, discount: 6_450, lineTotal: 122_550 },
    { name: 'Panadol 500mg', qtyText: '10 Tab', amount: 2_500, discount: 0, lineTotal: 2_500 },
  ],
};

const CASH_1315 = [{ label: 'Cash', amount: 131_500, received: 150_000, change: 18_500, referenceNo: null }];

const GOLDEN: { name: string; receipt: Partial<ReceiptData>; options?: Partial<EscPosOptions> }[] = [
  { name: '58mm', receipt: { ...FULL_HEADER, ...TWO_LINES, subtotal: 131_500, total: 131_500, payments: CASH_1315 }, options: { width: 58, logo: LOGO } },
  { name: '80mm', receipt: { ...FULL_HEADER, ...TWO_LINES, subtotal: 131_500, total: 131_500, payments: CASH_1315 }, options: { logo: LOGO } },
  { name: 'duplicate', receipt: { duplicate: true } },
  { name: 'discount', receipt: { ...TWO_LINES, subtotal: 131_500, discount: 6_450, total: 125_050, payments: [{ label: 'Cash', amount: 125_050, received: 125_050, change: 0, referenceNo: null }] } },
  {
    name: 'round-off',
    receipt: { lines: [{ ...RECEIPT.lines[0], amount: 72_600, discount: -400 }], subtotal: 72_600, discount: -400, total: 73_000 },
  },
  { name: 'tax', receipt: { tax: 10_068 } },
  { name: 'reference', receipt: { payments: [{ label: 'JazzCash', amount: 73_000, received: 73_000, change: 0, referenceNo: '0123456789AB' }] } },
  {
    name: 'account-balance',
    receipt: {
      customerName: 'Bilal Khan',
      payments: [
        { label: 'Cash', amount: 30_000, received: 30_000, change: 0, referenceNo: null },
        { label: 'Credit', amount: 43_000, received: 43_000, change: 0, referenceNo: null },
      ],
      customerBalance: 1_243_000,
    },
  },
  {
    name: 'pay-to',
    receipt: {
      customerName: 'Bilal Khan',
      payments: [{ label: 'Credit', amount: 73_000, received: 73_000, change: 0, referenceNo: null }],
      payTo: [
        { name: 'Meezan Bank', title: 'Al Shifa Pharmacy', accountNo: 'PK36MEZN0001230104567890' },
        { name: 'Easypaisa', title: '', accountNo: '03001234567' },
      ],
      customerBalance: 73_000,
    },
  },
  { name: 'fiscal-accepted', receipt: { fiscal: ACCEPTED }, options: { fiscalLogo: FISCAL_LOGO, softwareRegistrationNo: 'SR-100234' } },
  { name: 'fiscal-accepted-sandbox', receipt: { fiscal: { ...ACCEPTED, serviceFee: 0, sandbox: true } } },
  { name: 'fiscal-pending', receipt: { fiscal: { status: 'pending', sandbox: false } } },
  { name: 'fiscal-pending-sandbox', receipt: { fiscal: { status: 'pending', sandbox: true } } },
  { name: 'credit-line', receipt: { vendorCredit: 'Quorvex by Kelvo · Support 0300-1234567' } },
  { name: 'drawer', receipt: {}, options: { openDrawer: true } },
  {
    name: 'return',
    receipt: {
      kind: 'return',
      number: 'RET-2025-000007',
      originalInvoiceNo: 'INV-2025-000042',
      payments: [{ label: 'Cash', amount: 73_000, received: 73_000, change: 0, referenceNo: null }],
    },
  },
];

function toHex(bytes: Uint8Array): string {
  const lines: string[] = [];
  let line: string[] = [];
  for (const b of bytes) {
    line.push(b.toString(16).padStart(2, '0'));
    if (b === 10) {
      lines.push(line.join(' '));
      line = [];
    }
  }
  if (line.length > 0) lines.push(line.join(' '));
  return `${lines.join('\n')}\n`;
}

const fromHex = (text: string) => text.split(/\s+/).filter((h) => h !== '').map((h) => parseInt(h, 16));

describe('golden receipts', () => {
  it.each(GOLDEN)('$name', ({ name, receipt, options }) => {
    const bytes = renderReceiptEscPos({ ...RECEIPT, ...receipt }, { ...ON_80, ...options });
    const file = join(GOLDEN_DIR, `${name}.hex`);
    if (process.env.QIV_WRITE_GOLDEN === '1') {
      mkdirSync(GOLDEN_DIR, { recursive: true });
      writeFileSync(file, toHex(bytes));
    }
    expect(existsSync(file), `${file} is missing; write it with QIV_WRITE_GOLDEN=1 and check it`).toBe(true);
    expect(Array.from(bytes)).toEqual(fromHex(readFileSync(file, 'utf8')));
  });
});

describe('receipt layout', () => {
  it.each([
    { width: 58 as const, lines: ['Al Shifa', 'Pharmacy and', 'Medical Store'] },
    { width: 80 as const, lines: ['Al Shifa Pharmacy and', 'Medical Store'] },
  ])('wraps the double-size store name to half the columns on $width mm', ({ width, lines }) => {
    const text = latin1(renderReceiptEscPos({ ...RECEIPT, storeName: 'Al Shifa Pharmacy and Medical Store' }, { ...ON_58, width }));
    expect(text).toContain(`\x1d\x21\x11${lines.map((l) => `${l}\n`).join('')}\x1d\x21\x00`);
  });

  it('leaves the name what a 9-wide amount and a 5-wide quantity leave of 32 columns, further pieces on their own lines', () => {
    const line = { name: 'Amoxicillin 500mg Capsules', qtyText: '10 Pc', amount: 123_456_789, discount: 0, lineTotal: 123_456_789 };
    const text = latin1(renderReceiptEscPos({ ...RECEIPT, lines: [line] }, ON_58));
    expect(text).toContain(`Item${' '.repeat(12)}   Qty    Amount\n`);
    expect(text).toContain(`Amoxicillin${' '.repeat(5)} 10 Pc 1,234,568\n500mg Capsules\n`);
  });

  it.each([
    { kind: 'sale' as const, discount: 0, shown: ['Subtotal'], hidden: ['Discount', 'Round off'] },
    { kind: 'return' as const, discount: 0, shown: [], hidden: ['Subtotal', 'Discount', 'Round off'] },
    { kind: 'return' as const, discount: 1_000, shown: ['Subtotal', 'Discount                     -10'], hidden: ['Round off'] },
    { kind: 'sale' as const, discount: -400, shown: ['Subtotal', 'Round off                      4'], hidden: ['Discount'] },
  ])('totals of a $kind with discount $discount', ({ kind, discount, shown, hidden }) => {
    const text = latin1(renderReceiptEscPos({ ...RECEIPT, kind, discount }, ON_58));
    for (const s of shown) expect(text).toContain(s);
    for (const s of hidden) expect(text).not.toContain(s);
  });

  it('prints received and change only when more was handed over than the payment', () => {
    const exact = latin1(renderReceiptEscPos({ ...RECEIPT, payments: [{ ...RECEIPT.payments[0], received: 73_000, change: 0 }] }, ON_58));
    expect(exact).not.toContain('Received');
    expect(exact).not.toContain('Change');
  });

  it.each([
    { openDrawer: false, tail: [10, 10, 10, 0x1d, 0x56, 66, 0] },
    { openDrawer: true, tail: [10, 10, 10, 0x1d, 0x56, 66, 0, 0x1b, 0x70, 0, 25, 250] },
  ])('kicks the drawer after the cut only when asked (openDrawer $openDrawer)', ({ openDrawer, tail }) => {
    const bytes = Array.from(renderReceiptEscPos(RECEIPT, { ...ON_58, openDrawer }));
    expect(bytes.slice(-tail.length)).toEqual(tail);
    expect(latin1(Uint8Array.from(bytes)).includes('\x1bp')).toBe(openDrawer);
  });
});
