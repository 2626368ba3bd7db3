// The sale (or return) receipt as ESC/POS bytes for a thermal printer, laid out line by line
// from its ReceiptData. Pure: the rasters and the registration number come in through the
// options, already fetched, so printing after every sale costs no decoding here.
import { splitCreditLine } from '../../kit/contact/credit_line';
import { formatDate, formatTime } from '../../kit/format/datetime';
import { EscPosBuilder, ESC, GS, LF } from './escpos_builder';
import { FISCAL_VERIFY_ADDRESS } from './fiscal_verify_address';
import type { RasterImage } from './raster_image';
import type { ReceiptData, ReceiptFiscal, ReceiptLine } from './receipt_data';
import { receiptAmount } from './receipt_amount';
import { toReceiptAscii } from './receipt_ascii';
import { padBetween, receiptColumns, wrapWords } from './text_layout';

/** What the renderer takes besides the receipt: this PC's printer and the fetched extras. */
export interface EscPosOptions {
  /** Paper width in millimetres. */
  width: 58 | 80;
  openDrawer: boolean;
  logo: RasterImage | null;
  fiscalLogo: RasterImage | null;
  softwareRegistrationNo: string | null;
}

const SANDBOX_NOTICE = 'FBR TEST: not a tax invoice';

export function renderReceiptEscPos(receipt: ReceiptData, options: EscPosOptions): Uint8Array {
  const n = receiptColumns(options.width);
  const rule = '-'.repeat(n);
  const b = new EscPosBuilder().raw(ESC, 64).align('center');
  const lines = (text: string, width = n) => {
    for (const l of wrapWords(text, width)) b.line(l);
  };
  const row = (label: string, value: string) => b.line(padBetween(label, value, n));

  if (options.logo !== null) b.image(options.logo).raw(LF);
  b.bold(true).size(2, 2);
  lines(receipt.storeName, Math.floor(n / 2));
  b.size(1, 1).bold(false);
  if (receipt.drugLicenseNo !== '') b.line(`Drug Lic. ${receipt.drugLicenseNo}`);
  lines(receipt.address);
  if (receipt.phone !== '') b.line(`Ph: ${receipt.phone}`);
  const taxIds = [receipt.ntn === '' ? '' : `NTN ${receipt.ntn}`, receipt.strn === '' ? '' : `STRN ${receipt.strn}`].filter((t) => t !== '');
  if (taxIds.length > 0) b.line(taxIds.join('  '));
  b.line();

  const isReturn = receipt.kind === 'return';
  if (receipt.duplicate) b.bold(true).line('*** DUPLICATE ***').bold(false);
  b.bold(true).line(isReturn ? 'SALE RETURN' : 'SALE INVOICE').bold(false).align('left');
  const numberText = `${isReturn ? 'Return' : 'Invoice'}: ${receipt.number}`;
  const dateText = `${formatDate(receipt.date)} ${formatTime(receipt.date)}`;
  if (toReceiptAscii(numberText).length + 1 + toReceiptAscii(dateText).length <= n) row(numberText, dateText);
  else {
    // On 58 mm paper the two rarely fit on one line, and a cut number is of no use to anyone
    // looking the sale up: the number keeps its line and the date goes below it.
    b.line(numberText);
    row('', dateText);
  }
  if (receipt.originalInvoiceNo) b.line(`Against invoice: ${receipt.originalInvoiceNo}`);
  b.line(`Cashier: ${receipt.cashierName}`);
  if (receipt.counterName) b.line(`Counter: ${receipt.counterName}`);
  if (receipt.customerName) b.line(`Customer: ${receipt.customerName}`);
  if (receipt.doctorName) b.line(`Doctor: ${receipt.doctorName}`);
  b.line(rule);

  writeLines(b, receipt.lines, n, rule);

  if (receipt.discount > 0 || receipt.kind === 'sale') row('Subtotal', receiptAmount(receipt.subtotal));
  if (receipt.discount > 0) row('Discount', `-${receiptAmount(receipt.discount)}`);
  if (receipt.discount < 0) row('Round off', receiptAmount(-receipt.discount));
  if (receipt.tax > 0) row('Sales tax (included)', receiptAmount(receipt.tax));
  b.bold(true).size(1, 2);
  row(isReturn ? 'REFUND' : 'TOTAL', `Rs ${receiptAmount(receipt.total)}`);
  b.size(1, 1).bold(false);

  for (const p of receipt.payments) {
    row(p.label, receiptAmount(p.amount));
    if (p.referenceNo) b.line(`  Ref: ${p.referenceNo}`);
    if (p.received > p.amount) {
      row('  Received', receiptAmount(p.received));
      row('  Change', receiptAmount(p.change));
    }
  }
  // Where to send money later: most useful on a credit sale, read off the paper at home.
  if (receipt.payTo.length > 0) {
    b.bold(true).line('Pay to:').bold(false);
    for (const account of receipt.payTo) {
      lines(account.name);
      if (account.title !== '') lines(`A/c title: ${account.title}`);
      if (account.accountNo !== '') lines(`A/c no: ${account.accountNo}`);
    }
  }
  if (receipt.customerBalance !== null) {
    b.bold(true);
    row('Account balance', `Rs ${receiptAmount(receipt.customerBalance)}`);
    b.bold(false);
  }

  if (receipt.fiscal !== null) writeFiscal(b, receipt.fiscal, options, rule);

  b.line(rule).align('center');
  lines(receipt.footer);
  b.barcode(receipt.number).line().line(receipt.number);
  if (receipt.vendorCredit) {
    for (const part of splitCreditLine(receipt.vendorCredit)) lines(part);
  }
  b.raw(LF, LF, LF, GS, 86, 66, 0);
  if (options.openDrawer) b.raw(ESC, 112, 0, 25, 250);
  return b.toBytes();
}

/** The item table: a bold heading, then each line's name beside its quantity and amount. */
function writeLines(b: EscPosBuilder, items: readonly ReceiptLine[], n: number, rule: string): void {
  const qtyTexts = items.map((l) => toReceiptAscii(l.qtyText));
  const amounts = items.map((l) => receiptAmount(l.amount));
  const qtyW = Math.max(3, ...qtyTexts.map((t) => t.length));
  const amtW = Math.max(6, ...amounts.map((t) => t.length));
  const nameW = Math.max(8, n - qtyW - amtW - 2);
  const row = (name: string, qty: string, amount: string) => b.line(`${name.padEnd(nameW)} ${qty.padStart(qtyW)} ${amount.padStart(amtW)}`);

  b.bold(true);
  row('Item', 'Qty', 'Amount');
  b.bold(false).line(rule);
  items.forEach((item, i) => {
    const [first = '', ...rest] = wrapWords(item.name, nameW);
    row(first, qtyTexts[i], amounts[i]);
    for (const piece of rest) b.line(piece);
  });
  b.line(rule);
}

function writeFiscal(b: EscPosBuilder, fiscal: ReceiptFiscal, options: EscPosOptions, rule: string): void {
  b.line(rule).align('center');
  if (fiscal.status === 'accepted') {
    if (fiscal.sandbox) b.bold(true).line(SANDBOX_NOTICE).bold(false);
    b.line(`FBR Invoice: ${fiscal.invoiceNo}`);
    if (options.softwareRegistrationNo) b.line(`Software reg. no: ${options.softwareRegistrationNo}`);
    if (fiscal.serviceFee > 0) b.line(`FBR service fee: Rs ${receiptAmount(fiscal.serviceFee)}`);
    if (options.fiscalLogo !== null) b.image(options.fiscalLogo).raw(LF);
    b.qr(fiscal.qrPayload, 2).line(`Verify at FBR: ${FISCAL_VERIFY_ADDRESS}`);
  } else {
    b.line('FBR: pending. This sale will be reported to FBR');
    if (fiscal.sandbox) b.bold(true).line(SANDBOX_NOTICE).bold(false);
  }
  b.align('left');
}
