// The statement's running balances, its A4 page and its chat message, built from fixed entries.
import { describe, expect, it } from 'vitest';

import type { CustomerLedgerEntry } from './customer_reads';
import { statementChatText, statementLines, statementPageHtml, type StatementTexts } from './statement';

const rs = (rupees: number) => rupees * 100;
/** 14 December 2026, 13:00 in Karachi. */
const T = Date.UTC(2026, 11, 14, 8, 0);
const HOUR = 3_600_000;

const entry = (id: string, at: number, amount: number, type: CustomerLedgerEntry['type'], refType: string | null = null): CustomerLedgerEntry => ({
  id,
  storeId: 's',
  customerId: 'c',
  amount,
  type,
  refType,
  refId: null,
  userId: null,
  createdAt: at,
});

const TEXTS: StatementTexts = {
  title: 'Statement for A&B <Traders>',
  date: 'Date',
  entry: 'Entry',
  amount: 'Amount (Rs)',
  balance: 'Balance',
  balanceDue: 'Balance due',
  entries: {
    openingBalance: 'Opening balance',
    saleCredit: 'Sale on account',
    payment: 'Payment received',
    returnCredit: 'Return credited',
    adjustment: 'Adjustment',
  },
};

describe('statement', () => {
  // Newest first, as the ledger pages come.
  const entries = [
    entry('e5', T + 4 * HOUR, rs(100), 'adjustment'),
    entry('e4', T + 3 * HOUR, rs(-300), 'return_credit'),
    entry('e3', T + 2 * HOUR, rs(-500), 'payment'),
    entry('e2', T + HOUR, rs(1_200), 'sale_credit'),
    entry('e1', T, rs(2_000), 'adjustment', 'opening_balance'),
  ];

  it('works the balances back from the balance now, and names each entry', () => {
    // The oldest page may not be loaded: the balance now decides, not a sum from zero.
    expect(statementLines(entries, rs(2_500)).map((l) => [l.id, l.kind, l.balance])).toEqual([
      ['e5', 'adjustment', rs(2_500)],
      ['e4', 'returnCredit', rs(2_400)],
      ['e3', 'payment', rs(2_700)],
      ['e2', 'saleCredit', rs(3_200)],
      ['e1', 'openingBalance', rs(2_000)],
    ]);
    expect(statementLines(entries.slice(0, 2), rs(-100)).map((l) => l.balance)).toEqual([rs(-100), rs(-200)]);
    expect(statementLines([], 0)).toEqual([]);
  });

  it('prints every inserted text escaped, oldest first, with the balance due and the credit line broken at its dots', () => {
    const lines = statementLines(entries, rs(2_500)).reverse();
    const html = statementPageHtml({
      storeName: `Shifa "Pharmacy" & Co's`,
      lines,
      balance: rs(2_500),
      texts: TEXTS,
      today: T,
      creditLine: 'Quorvex · by <Kelvo>',
    });
    expect(html).toContain('<h1>Shifa &quot;Pharmacy&quot; &amp; Co&#39;s</h1>');
    expect(html).toContain('Statement for A&amp;B &lt;Traders&gt; · 14 Dec 2026');
    expect(html).toContain('<div class="credit">Quorvex<br>by &lt;Kelvo&gt;</div>');
    expect(html).toContain('<div class="due"><span>Balance due</span><span>Rs 2,500</span></div>');
    expect(html).toContain('@page { size: A4; margin: 16mm; }');
    const order = ['Opening balance', 'Sale on account', 'Payment received', 'Return credited', 'Adjustment'].map((text) => html.indexOf(text));
    expect(order).toEqual([...order].sort((a, b) => a - b));
    expect(html).toContain('<td>14 Dec 2026, 1:00 PM</td><td>Opening balance</td><td class="num">Rs 2,000</td><td class="num">Rs 2,000</td>');
    expect(statementPageHtml({ storeName: 'S', lines, balance: 0, texts: TEXTS, today: T, creditLine: '' })).not.toContain('class="credit"');
  });

  it('writes the last ten lines into the chat message', () => {
    const many = Array.from({ length: 12 }, (_, i) => entry(`m${i}`, T + (11 - i) * HOUR, rs(100), 'sale_credit'));
    const lines = statementLines(many, rs(1_200)).reverse();
    const text = statementChatText({ storeName: 'Shifa Pharmacy', lines, balance: rs(1_200), texts: { ...TEXTS, title: 'Statement for Ali' } });
    const rows = text.split('\n');
    expect(rows.slice(0, 3)).toEqual(['Shifa Pharmacy', 'Statement for Ali', '']);
    expect(rows.slice(3, 13)).toHaveLength(10);
    expect(rows[3]).toBe('14 Dec 2026  Sale on account  Rs 100  (Rs 300)');
    expect(rows[12]).toBe('15 Dec 2026  Sale on account  Rs 100  (Rs 1,200)');
    expect(rows.slice(13)).toEqual(['', 'Balance due: Rs 1,200']);
  });
});
