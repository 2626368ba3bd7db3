// @vitest-environment jsdom
// The A4 receipt read back as a browser would: the text is parsed with DOMParser and the tests
// look at what a reader of the page would see, block by block.
import { create } from 'qrcode';
import { describe, expect, it } from 'vitest';

import { escapeHtml } from '../../kit/print/escape_html';
import { FISCAL_POS_LOGO_URL } from './fiscal_pos_logo';
import { FISCAL_VERIFY_ADDRESS } from './fiscal_verify_address';
import { qrSvg } from './qr_svg';
import type { ReceiptData, ReceiptFiscal } from './receipt_data';
import { formatA4Amount, renderReceiptHtml, type ReceiptHtmlOptions } from './receipt_html';

const M = '\u2212';
// 5 Jan 2025, 3:07 PM in Karachi.
const SOLD_AT = Date.UTC(2025, 0, 5, 10, 7);

function receipt(change: Partial<ReceiptData> = {}): ReceiptData {
  return {
    kind: 'sale',
    duplicate: false,
    storeName: 'Shifa Pharmacy',
    drugLicenseNo: 'DSL-0042',
    address: '12 Mall Road, Lahore',
    phone: '042-111',
    ntn: '1234567-8',
    strn: '',
    logo: null,
    footer: 'No return after 7 days',
    number: 'INV-2025-000123',
    originalInvoiceNo: null,
    date: SOLD_AT,
    cashierName: 'Ayesha',
    counterName: null,
    customerName: null,
    doctorName: null,
    lines: [{ name: 'Panadol 500mg', qtyText: '2 strip', amount: 24_000, discount: 0, lineTotal: 24_000 }],
    subtotal: 24_000,
    discount: 0,
    tax: 0,
    total: 24_000,
    payments: [{ label: 'Cash', amount: 24_000, received: 30_000, change: 6_000, referenceNo: null }],
    payTo: [],
    customerBalance: null,
    vendorCredit: null,
    fiscal: null,
    ...change,
  };
}

function page(r: ReceiptData, options?: ReceiptHtmlOptions): Document {
  return new DOMParser().parseFromString(renderReceiptHtml(r, options), 'text/html');
}

/** What a reader sees in an element: its texts with a space between blocks, spaces collapsed. */
function text(el: Element | null): string {
  if (!el) return '';
  const parts: string[] = [];
  const walker = el.ownerDocument.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) parts.push(node.textContent ?? '');
  return parts.join(' ').replace(/\s+/g, ' ').trim();
}

/** The totals box as [label, value] pairs, in order. */
function totalsRows(doc: Document): [string, string][] {
  return [...doc.querySelectorAll('.totals .row')].map((row) => {
    const [label, value] = row.children;
    return [text(label), text(value)];
  });
}

describe('the A4 page helpers', () => {
  it('escapes the five characters that can open markup or end an attribute', () => {
    const cases: [string, string][] = [
      ['plain', 'plain'],
      ['A&B <Pharma>', 'A&amp;B &lt;Pharma&gt;'],
      [`"quoted" 'single'`, '&quot;quoted&quot; &#39;single&#39;'],
      ['&amp;', '&amp;amp;'],
      ['', ''],
    ];
    for (const [input, want] of cases) expect(escapeHtml(input), input).toBe(want);
  });

  it('prints whole rupees with thousands commas and a true minus sign', () => {
    const cases: [number, string][] = [
      [0, 'Rs 0'],
      [123_400, 'Rs 1,234'],
      [123_456_789_00, 'Rs 123,456,789'],
      [149, 'Rs 1'],
      [150, 'Rs 2'],
      [-1_000, `${M}Rs 10`],
      [-150, `${M}Rs 2`],
      [-40, 'Rs 0'],
    ];
    for (const [paisa, want] of cases) expect(formatA4Amount(paisa), String(paisa)).toBe(want);
  });

  it('draws the QR code module for module, without a quiet zone', () => {
    const payload = 'https://example.invalid/verify?inv=1234567890123456&amt=24000';
    const { size, data } = create(payload, { errorCorrectionLevel: 'M' }).modules;
    const svg = new DOMParser().parseFromString(qrSvg(payload), 'image/svg+xml').documentElement;
    expect(svg.getAttribute('viewBox')).toBe(`0 0 ${size} ${size}`);
    const drawn = new Uint8Array(size * size);
    for (const [, x, y, run] of (svg.querySelector('path')?.getAttribute('d') ?? '').matchAll(/M(\d+) (\d+)h(\d+)v1h-\3z/g)) {
      for (let i = 0; i < Number(run); i++) drawn[Number(y) * size + Number(x) + i] += 1;
    }
    expect(drawn).toEqual(Uint8Array.from(data, (dark) => (dark ? 1 : 0)));
  });
});

describe('renderReceiptHtml', () => {
  it('lays the blocks out top to bottom, titled with the number', () => {
    const doc = page(
      receipt({
        duplicate: true,
        customerName: 'Bilal',
        counterName: 'Counter 2',
        payTo: [{ name: 'JazzCash', title: 'Shifa Pharmacy', accountNo: '0300-1234567' }],
        customerBalance: 50_000,
        fiscal: { status: 'pending', sandbox: false },
        vendorCredit: 'Quorvex by Kelvo · 0300-0000000',
      }),
    );
    expect(doc.title).toBe('INV-2025-000123');
    expect(doc.querySelector('meta[charset]')?.getAttribute('charset')).toBe('utf-8');
    const body = text(doc.body);
    const order = [
      'Shifa Pharmacy',
      'Drug sale licence DSL-0042',
      '12 Mall Road, Lahore',
      'Ph 042-111 · NTN 1234567-8',
      'Invoice',
      'INV-2025-000123',
      '5 Jan 2025, 3:07 PM',
      'DUPLICATE',
      'Customer Bilal',
      'Cashier Ayesha',
      'Counter Counter 2',
      '# Medicine Qty Amount Total',
      '1 Panadol 500mg 2 strip Rs 240 Rs 240',
      'Subtotal Rs 240',
      'Total Rs 240',
      'Cash Rs 240',
      'Pay to JazzCash Shifa Pharmacy 0300-1234567',
      'Account balance Rs 500',
      'FBR: pending. This sale will be reported to FBR',
      'No return after 7 days',
      'Quorvex by Kelvo',
      '0300-0000000',
    ];
    expect(order.filter((part) => !body.includes(part))).toEqual([]);
    const at = order.map((part) => body.indexOf(part));
    expect([...at].sort((a, b) => a - b)).toEqual(at);
    // The credit line's parts sit on lines of their own.
    expect([...doc.querySelectorAll('.foot > div')].map(text)).toEqual(['No return after 7 days', 'Quorvex by Kelvo', '0300-0000000']);
    expect(text(doc.querySelector('.totals .row.strong'))).toBe('Account balance Rs 500');
  });

  it('leaves out what is not set, but always prints the licence line and the cashier', () => {
    const doc = page(
      receipt({ drugLicenseNo: '', address: '', phone: '', ntn: '', strn: '', cashierName: '', footer: '', payments: [] }),
    );
    expect([...doc.querySelectorAll('.store .muted')].map((el) => el.textContent)).toEqual(['Drug sale licence ']);
    expect(doc.querySelectorAll('.store > div > div')).toHaveLength(1);
    expect([...doc.querySelectorAll('.meta .label')].map(text)).toEqual(['Cashier']);
    expect(doc.querySelector('.badge, .pay-to, .foot, .fiscal, .fiscal-pending, img')).toBeNull();
  });

  it.each([
    ['a round-off', -1_000, [['Subtotal', 'Rs 240'], ['Round off', 'Rs 10'], ['Total', 'Rs 250']]],
    ['a discount', 1_000, [['Subtotal', 'Rs 240'], ['Discount', `${M}Rs 10`], ['Total', 'Rs 230']]],
  ])('shows %s in the totals with its own sign', (_, discount, want) => {
    const doc = page(receipt({ discount, total: 24_000 - discount, payments: [] }));
    expect(totalsRows(doc)).toEqual(want);
  });

  it('shows included tax, payment references and a return as a refund', () => {
    const doc = page(
      receipt({
        kind: 'return',
        originalInvoiceNo: 'INV-2025-000100',
        tax: 3_300,
        payments: [
          { label: 'Card', amount: 20_000, received: 20_000, change: 0, referenceNo: 'RRN 88' },
          { label: 'Credit', amount: 4_000, received: 4_000, change: 0, referenceNo: null },
        ],
      }),
    );
    expect(text(doc.querySelector('.title'))).toBe('Sale return');
    expect(text(doc.querySelector('.meta'))).toContain('Against invoice INV-2025-000100');
    expect(totalsRows(doc)).toEqual([
      ['Subtotal', 'Rs 240'],
      ['Sales tax (included)', 'Rs 33'],
      ['Refund', 'Rs 240'],
      ['Card (RRN 88)', 'Rs 200'],
      ['Credit', 'Rs 40'],
    ]);
    expect(text(doc.querySelector('.totals .muted'))).toBe('(RRN 88)');
  });

  it('totals a line before its discount only when the discount is a round-up share', () => {
    const doc = page(
      receipt({
        lines: [
          { name: 'Brufen', qtyText: '1 pack', amount: 10_000, discount: 1_000, lineTotal: 9_000 },
          { name: 'Arinac', qtyText: '3 tab', amount: 9_900, discount: -100, lineTotal: 10_000 },
        ],
      }),
    );
    const rows = [...doc.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map(text));
    expect(rows).toEqual([
      ['1', 'Brufen', '1 pack', 'Rs 100', 'Rs 90'],
      ['2', 'Arinac', '3 tab', 'Rs 99', 'Rs 99'],
    ]);
  });

  it('shows user text literally, in content and in attributes alike', () => {
    const hostile = 'A&B <Pharma>';
    const doc = page(
      receipt({
        storeName: `<script>alert(1)</script>`,
        customerName: hostile,
        lines: [{ name: `Syrup "Kids' 60ml"`, qtyText: '1 <b>bottle</b>', amount: 100, discount: 0, lineTotal: 100 }],
        logo: 'logo.png" onerror="alert(1)',
        number: '</title><i>x</i>',
      }),
    );
    expect(doc.querySelector('script, pharma, b, i')).toBeNull();
    expect(doc.title).toBe('</title><i>x</i>');
    expect(text(doc.querySelector('h1'))).toBe('<script>alert(1)</script>');
    expect(text(doc.querySelector('.meta'))).toContain(`Customer ${hostile}`);
    expect([...doc.querySelectorAll('tbody td')].map(text).slice(1, 3)).toEqual([`Syrup "Kids' 60ml"`, '1 <b>bottle</b>']);
    const logo = doc.querySelector('img.logo');
    expect(logo?.getAttribute('src')).toBe('logo.png" onerror="alert(1)');
    expect(logo?.hasAttribute('onerror')).toBe(false);
  });

  describe('the fiscal block', () => {
    const accepted: ReceiptFiscal = { status: 'accepted', invoiceNo: '1234567890123456', qrPayload: 'fiscal-qr', serviceFee: 100, sandbox: false };
    const lines = (doc: Document) => {
      const block = doc.querySelector('.fiscal');
      return block ? [...block.children].map(text).filter(Boolean) : [];
    };

    it('is a pending note, with the test box after it in the sandbox, and no QR code', () => {
      for (const sandbox of [false, true]) {
        const doc = page(receipt({ fiscal: { status: 'pending', sandbox } }), { softwareRegistrationNo: 'REG-9' });
        const pending = doc.querySelector('.fiscal-pending');
        expect(text(pending)).toBe('FBR: pending. This sale will be reported to FBR');
        const box = doc.querySelector('.sandbox');
        expect(text(box)).toBe(sandbox ? 'FBR TEST: not a tax invoice' : '');
        if (sandbox) expect(pending?.nextElementSibling).toBe(box);
        expect(doc.querySelector('svg, .fiscal')).toBeNull();
        expect(text(doc.body)).not.toContain('REG-9');
      }
    });

    it('carries the number, the fee, the registration number, the logo beside the QR code and the address', () => {
      const doc = page(receipt({ fiscal: accepted }), { softwareRegistrationNo: 'REG-9' });
      expect(lines(doc)).toEqual([
        'FBR invoice 1234567890123456 FBR service fee: Rs 1',
        'Software reg. no: REG-9',
        `Verify at FBR: ${FISCAL_VERIFY_ADDRESS}`,
      ]);
      expect(text(doc.querySelector('.fiscal strong'))).toBe('1234567890123456');
      const logo = doc.querySelector('.fiscal img');
      expect([logo?.getAttribute('alt'), logo?.getAttribute('src')]).toEqual(['FBR', FISCAL_POS_LOGO_URL]);
      expect(logo?.nextElementSibling?.tagName.toLowerCase()).toBe('svg');
      expect(doc.querySelector('.fiscal-pending')).toBeNull();
    });

    it('starts with the test box in the sandbox and drops the fee and registration lines when absent', () => {
      const doc = page(receipt({ fiscal: { ...accepted, serviceFee: 0, sandbox: true } }), { softwareRegistrationNo: null });
      expect(lines(doc)).toEqual([
        'FBR TEST: not a tax invoice',
        'FBR invoice 1234567890123456',
        `Verify at FBR: ${FISCAL_VERIFY_ADDRESS}`,
      ]);
      expect(doc.querySelectorAll('.fiscal svg')).toHaveLength(1);
    });
  });
});
