// A customer's statement: the ledger entries with the balance after each, worked out backwards
// from the balance now (so the newest line always agrees with what the customer owes, however
// few pages are loaded), and the two ways it leaves the shop: an A4 page and a chat message.
// Pure; the dialog hands in the texts, so the page and the message read like the screen.
import { splitCreditLine } from '../../kit/contact/credit_line';
import { formatDate, formatDateTime } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { ledgerStatementLines, type StatementLine as LedgerStatementLine } from '../../kit/ledger/statement_lines';
import { escapeHtml as esc } from '../../kit/print/escape_html';
import type { CustomerLedgerEntry } from './customer_reads';

export type StatementEntryKind = 'openingBalance' | 'saleCredit' | 'payment' | 'returnCredit' | 'adjustment';

/** An entry with what the customer owed right after it. */
export type StatementLine = LedgerStatementLine<StatementEntryKind>;

const KIND_OF_TYPE: Record<CustomerLedgerEntry['type'], StatementEntryKind> = {
  sale_credit: 'saleCredit',
  payment: 'payment',
  return_credit: 'returnCredit',
  adjustment: 'adjustment',
};

export function statementEntryKind(entry: Pick<CustomerLedgerEntry, 'type' | 'refType'>): StatementEntryKind {
  return entry.refType === 'opening_balance' ? 'openingBalance' : KIND_OF_TYPE[entry.type];
}

/** The entries as given (newest first), each with its running balance; the newest carries `balance`. */
export function statementLines(entries: readonly CustomerLedgerEntry[], balance: number): StatementLine[] {
  return ledgerStatementLines(entries, balance, statementEntryKind);
}

/** The words of a statement, in the screen's language. */
export interface StatementTexts {
  /** "Statement for {{name}}", filled in. */
  title: string;
  date: string;
  entry: string;
  amount: string;
  balance: string;
  balanceDue: string;
  entries: Record<StatementEntryKind, string>;
}

export interface StatementDocument {
  storeName: string;
  /** The lines oldest first. */
  lines: readonly StatementLine[];
  /** What the customer owes now. */
  balance: number;
  texts: StatementTexts;
}

const STYLE = `
@page { size: A4; margin: 16mm; }
* { box-sizing: border-box; }
body { margin: 0; font: 12px/1.45 system-ui, "Segoe UI", Roboto, "Noto Sans", Arial, sans-serif; color: #0a0a0a; font-variant-numeric: tabular-nums; }
h1 { margin: 0 0 2px; font-size: 18px; font-weight: 600; }
.sub { margin-bottom: 14px; color: #52525b; }
table { width: 100%; border-collapse: collapse; }
th { padding: 4px 6px; border-bottom: 1px solid #0a0a0a; text-align: left; font-weight: 500; font-size: 11px; color: #52525b; }
td { padding: 5px 6px; border-bottom: 1px solid #ececea; }
.num { text-align: right; white-space: nowrap; }
.due { display: flex; justify-content: space-between; margin-top: 12px; padding-top: 6px; border-top: 1px solid #0a0a0a; font-size: 14px; font-weight: 700; }
.credit { margin-top: 24px; text-align: center; font-size: 11px; color: #71717a; }
`;

/** The A4 page: heading, title and date, the lines, the balance due and the shop's credit line. */
export function statementPageHtml(doc: StatementDocument & { today: number; creditLine: string }): string {
  const { texts } = doc;
  const rows = doc.lines
    .map(
      (line) =>
        `<tr><td>${esc(formatDateTime(line.createdAt))}</td><td>${esc(texts.entries[line.kind])}</td>` +
        `<td class="num">${esc(formatRupees(line.amount))}</td><td class="num">${esc(formatRupees(line.balance))}</td></tr>`,
    )
    .join('\n');
  const credit = splitCreditLine(doc.creditLine);
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${esc(texts.title)}</title><style>${STYLE}</style></head>
<body>
<h1>${esc(doc.storeName)}</h1>
<div class="sub">${esc(`${texts.title} · ${formatDate(doc.today)}`)}</div>
<table>
<thead><tr><th>${esc(texts.date)}</th><th>${esc(texts.entry)}</th><th class="num">${esc(texts.amount)}</th><th class="num">${esc(texts.balance)}</th></tr></thead>
<tbody>
${rows}
</tbody>
</table>
<div class="due"><span>${esc(texts.balanceDue)}</span><span>${esc(formatRupees(doc.balance))}</span></div>
${credit.length > 0 ? `<div class="credit">${credit.map(esc).join('<br>')}</div>` : ''}
</body></html>`;
}

/** How many of the loaded lines a chat message carries. */
export const STATEMENT_CHAT_LINES = 10;

/** The message: shop, title, a blank line, the last ten lines, a blank line, the balance due. */
export function statementChatText(doc: StatementDocument): string {
  const { texts } = doc;
  const lines = doc.lines
    .slice(-STATEMENT_CHAT_LINES)
    .map((line) =>
      [formatDate(line.createdAt), texts.entries[line.kind], formatRupees(line.amount), `(${formatRupees(line.balance)})`].join('  '),
    );
  return [doc.storeName, texts.title, '', ...lines, '', `${texts.balanceDue}: ${formatRupees(doc.balance)}`].join('\n');
}
