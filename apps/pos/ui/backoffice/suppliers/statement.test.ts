// A supplier statement's entry names and its running balance across pages of the ledger.
import { describe, expect, it } from 'vitest';

import { supplierEntryKind, supplierStatementLines } from './statement';
import type { SupplierLedgerEntry } from './supplier_reads';

const rs = (rupees: number) => rupees * 100;
const T = Date.UTC(2026, 11, 14, 8, 0);

const entry = (id: string, at: number, amount: number, type: SupplierLedgerEntry['type'], refType: string | null, refId: string | null = null): SupplierLedgerEntry => ({
  id,
  storeId: 's',
  supplierId: 'p',
  amount,
  type,
  refType,
  refId,
  createdAt: at,
});

describe('supplier statement', () => {
  it('names each entry by its cause, the opening balance and money received before the type', () => {
    const cases: [SupplierLedgerEntry['type'], string | null, string][] = [
      ['adjustment', 'opening_balance', 'openingBalance'],
      ['payment', 'supplier_refund', 'moneyReceived'],
      ['payment', 'supplier_payment', 'payment'],
      ['purchase', 'purchase', 'billPosted'],
      ['purchase_return', 'purchase_return', 'returnClaim'],
      ['adjustment', null, 'adjustment'],
    ];
    for (const [type, refType, kind] of cases) expect(supplierEntryKind({ type, refType }), `${type}/${refType}`).toBe(kind);
  });

  it('works the balances back from the balance now, a second page going on from the last line of the first', () => {
    // Newest first, as the pages come: two pages of two.
    const first = [entry('e5', T + 4, rs(1_000), 'payment', 'supplier_refund'), entry('e4', T + 3, rs(-6_000), 'payment', 'supplier_payment')];
    const second = [entry('e3', T + 2, rs(-2_000), 'adjustment', 'opening_balance'), entry('e2', T + 1, rs(2_500), 'purchase', 'purchase', 'bill-1')];
    const balance = rs(500);
    const shown = supplierStatementLines(first, balance);
    expect(shown.map((l) => l.balance)).toEqual([rs(500), rs(-500)]);

    // What the dialog does with an older page: the lines of everything loaded, from the balance now.
    const both = supplierStatementLines([...first, ...second], balance);
    expect(both.slice(0, 2)).toEqual(shown);
    expect(both.map((l) => [l.id, l.kind, l.balance, l.refId])).toEqual([
      ['e5', 'moneyReceived', rs(500), null],
      ['e4', 'payment', rs(-500), null],
      ['e3', 'openingBalance', rs(5_500), null],
      ['e2', 'billPosted', rs(7_500), 'bill-1'],
    ]);
    expect(supplierStatementLines([], 0)).toEqual([]);
  });
});
