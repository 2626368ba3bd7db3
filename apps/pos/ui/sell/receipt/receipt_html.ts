// The A4 receipt: a ReceiptData laid out as one self-contained HTML document for the web view's
// print dialog (printHtml). Any PC can print it, with or without a receipt printer. Every text
// from the record goes through escapeHtml; the only markup is ours.
import { splitCreditLine } from '../../kit/contact/credit_line';
import { formatDateTime } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { escapeHtml as esc } from '../../kit/print/escape_html';
import { FISCAL_POS_LOGO_URL } from './fiscal_pos_logo';
import { FISCAL_VERIFY_ADDRESS } from './fiscal_verify_address';
import { qrSvg } from './qr_svg';
import type { ReceiptData, ReceiptFiscal } from './receipt_data';

export interface ReceiptHtmlOptions {
  /** Printed in an accepted fiscal block when given. */
  softwareRegistrationNo?: string | null;
}

/**
 * Whole rupees, half a rupee up: "Rs 1,234"; a negative amount reads "−Rs 10" (U+2212). The
 * screens' own rupee format, so a sum that rounds to nothing reads "Rs 0", never "−Rs 0".
 */
export function formatA4Amount(paisa: number): string {
  return formatRupees(paisa);
}

const STYLE = `
@page { size: A4; margin: 16mm; }
* { box-sizing: border-box; }
body {
  margin: 0;
  font: 12px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", "Helvetica Neue", Arial, sans-serif;
  color: #0a0a0a;
  font-variant-numeric: tabular-nums;
}
.muted { color: #71717a; }
.head { display: flex; justify-content: space-between; gap: 24px; padding-bottom: 12px; border-bottom: 1px solid #dcdcd8; }
.store { display: flex; gap: 12px; }
.logo { width: 56px; height: 56px; object-fit: contain; }
h1 { margin: 0 0 2px; font-size: 20px; font-weight: 600; }
.doc { text-align: right; }
.title { font-size: 14px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.08em; }
.number { font-size: 14px; font-weight: 600; }
.boxed { display: inline-block; padding: 1px 8px; border: 1px solid #0a0a0a; border-radius: 4px; font-weight: 600; }
.badge { margin-top: 6px; letter-spacing: 0.08em; }
.meta { display: flex; flex-wrap: wrap; gap: 8px 32px; margin: 12px 0 16px; }
table { width: 100%; border-collapse: collapse; }
th, .label { font-size: 10px; text-transform: uppercase; letter-spacing: 0.06em; color: #71717a; }
th { padding: 4px 6px; border-bottom: 1px solid #0a0a0a; text-align: left; font-weight: 500; }
td { padding: 5px 6px; border-bottom: 1px solid #ececea; vertical-align: top; }
.num { text-align: right; white-space: nowrap; }
.totals { width: 280px; margin: 12px 0 0 auto; }
.row { display: flex; justify-content: space-between; gap: 12px; padding: 2px 0; }
.grand { margin: 4px 0; padding-top: 6px; border-top: 1px solid #0a0a0a; font-size: 15px; font-weight: 700; }
.strong { font-weight: 700; }
.pay-to { margin: 6px 0; }
.account { margin-top: 2px; }
.sandbox { margin: 8px 0 6px; }
.fiscal-pending { margin-top: 16px; padding: 8px 12px; border: 1px solid #dcdcd8; border-radius: 6px; font-weight: 600; }
.fiscal { width: 420px; margin: 16px auto 0; padding: 10px 16px; border: 1px solid #dcdcd8; border-radius: 8px; text-align: center; }
.marks { display: flex; justify-content: center; align-items: center; gap: 12px; margin: 8px 0; }
.fiscal-logo { width: 14mm; height: 14mm; object-fit: contain; }
.marks svg { width: 7mm; height: 7mm; }
.foot { margin-top: 24px; text-align: center; font-size: 11px; color: #71717a; }
.foot .footer { color: #0a0a0a; }
`;

/** A label against its value; the label is markup already (ours, or escaped by the caller). */
function row(labelHtml: string, value: string, className = 'row'): string {
  return `<div class="${className}"><span>${labelHtml}</span><span>${esc(value)}</span></div>`;
}

function header(r: ReceiptData): string {
  const contact = [r.phone && `Ph ${r.phone}`, r.ntn && `NTN ${r.ntn}`, r.strn && `STRN ${r.strn}`]
    .filter(Boolean)
    .join(' · ');
  return `<header class="head">
<div class="store">
${r.logo ? `<img class="logo" src="${esc(r.logo)}" alt="">` : ''}
<div>
<h1>${esc(r.storeName)}</h1>
<div class="muted">Drug sale licence ${esc(r.drugLicenseNo)}</div>
${r.address ? `<div>${esc(r.address)}</div>` : ''}
${contact ? `<div>${esc(contact)}</div>` : ''}
</div>
</div>
<div class="doc">
<div class="title">${r.kind === 'return' ? 'Sale return' : 'Invoice'}</div>
<div class="number">${esc(r.number)}</div>
<div class="muted">${esc(formatDateTime(r.date))}</div>
${r.duplicate ? '<div class="boxed badge">DUPLICATE</div>' : ''}
</div>
</header>`;
}

function meta(r: ReceiptData): string {
  const whenSet = (label: string, value: string | null): [string, string][] => (value ? [[label, value]] : []);
  const pairs: [string, string][] = [
    ...whenSet('Customer', r.customerName),
    ...whenSet('Doctor', r.doctorName),
    ...whenSet('Against invoice', r.originalInvoiceNo),
    ['Cashier', r.cashierName],
    ...whenSet('Counter', r.counterName),
  ];
  const items = pairs.map(([label, value]) => `<div><div class="label">${label}</div><div>${esc(value)}</div></div>`);
  return `<section class="meta">${items.join('')}</section>`;
}

const cell = (text: string) => `<td>${esc(text)}</td>`;
const figure = (text: string) => `<td class="num">${esc(text)}</td>`;

function lines(r: ReceiptData): string {
  const body = r.lines
    .map((line, i) => {
      // A negative discount is this line's share of rounding the bill up: the customer pays
      // that in the "Round off" total, not as a dearer line.
      const total = line.discount < 0 ? line.amount : line.lineTotal;
      const cells = [cell(String(i + 1)), cell(line.name), figure(line.qtyText)];
      cells.push(figure(formatA4Amount(line.amount)), figure(formatA4Amount(total)));
      return `<tr>${cells.join('')}</tr>`;
    })
    .join('\n');
  return `<table class="lines">
<thead><tr><th>#</th><th>Medicine</th><th class="num">Qty</th><th class="num">Amount</th><th class="num">Total</th></tr></thead>
<tbody>
${body}
</tbody>
</table>`;
}

function totals(r: ReceiptData): string {
  const rows = [row('Subtotal', formatA4Amount(r.subtotal))];
  if (r.discount > 0) rows.push(row('Discount', formatA4Amount(-r.discount)));
  if (r.discount < 0) rows.push(row('Round off', formatA4Amount(-r.discount)));
  if (r.tax !== 0) rows.push(row('Sales tax (included)', formatA4Amount(r.tax)));
  rows.push(row(r.kind === 'return' ? 'Refund' : 'Total', formatA4Amount(r.total), 'row grand'));
  for (const p of r.payments) {
    const ref = p.referenceNo ? ` <span class="muted">(${esc(p.referenceNo)})</span>` : '';
    rows.push(row(esc(p.label) + ref, formatA4Amount(p.amount)));
  }
  if (r.payTo.length > 0) {
    const accounts = r.payTo.map(
      (a) => `<div class="account"><div class="strong">${esc(a.name)}</div><div>${esc(a.title)}</div><div>${esc(a.accountNo)}</div></div>`,
    );
    rows.push(`<div class="pay-to"><div class="label">Pay to</div>${accounts.join('')}</div>`);
  }
  if (r.customerBalance !== null) rows.push(row('Account balance', formatA4Amount(r.customerBalance), 'row strong'));
  return `<section class="totals">\n${rows.join('\n')}\n</section>`;
}

const SANDBOX_BOX = '<div class="boxed sandbox">FBR TEST: not a tax invoice</div>';

function fiscalBlock(fiscal: ReceiptFiscal | null, softwareRegistrationNo: string | null | undefined): string {
  if (fiscal === null) return '';
  const sandbox = fiscal.sandbox ? SANDBOX_BOX : '';
  if (fiscal.status === 'pending') {
    return `<div class="fiscal-pending muted">FBR: pending. This sale will be reported to FBR</div>\n${sandbox}`;
  }
  const fee =
    fiscal.serviceFee > 0 ? ` <span class="muted">FBR service fee: ${esc(formatA4Amount(fiscal.serviceFee))}</span>` : '';
  const registration = softwareRegistrationNo
    ? `<div class="muted">Software reg. no: ${esc(softwareRegistrationNo)}</div>`
    : '';
  return `<section class="fiscal">
${sandbox}
<div>FBR invoice <strong>${esc(fiscal.invoiceNo)}</strong>${fee}</div>
${registration}
<div class="marks"><img class="fiscal-logo" src="${esc(FISCAL_POS_LOGO_URL)}" alt="FBR">${qrSvg(fiscal.qrPayload)}</div>
<div class="muted">Verify at FBR: ${esc(FISCAL_VERIFY_ADDRESS)}</div>
</section>`;
}

function footer(r: ReceiptData): string {
  const parts = [
    r.footer ? `<div class="footer">${esc(r.footer)}</div>` : '',
    ...(r.vendorCredit ? splitCreditLine(r.vendorCredit).map((part) => `<div>${esc(part)}</div>`) : []),
  ].filter(Boolean);
  return parts.length > 0 ? `<footer class="foot">${parts.join('')}</footer>` : '';
}

export function renderReceiptHtml(receipt: ReceiptData, options: ReceiptHtmlOptions = {}): string {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${esc(receipt.number)}</title>
<style>${STYLE}</style>
</head>
<body>
${header(receipt)}
${meta(receipt)}
${lines(receipt)}
${totals(receipt)}
${fiscalBlock(receipt.fiscal, options.softwareRegistrationNo)}
${footer(receipt)}
</body>
</html>
`;
}
