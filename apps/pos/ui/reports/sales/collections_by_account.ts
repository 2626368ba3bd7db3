// Money of a period by payment account: what sales took in, what customers paid, what was
// refunded, spent and paid to suppliers. The key null is "on the customer's account".
import { inReaderLanes, type DomainContext } from '../../data';
import { num, queryRows, type Period } from '../../backoffice';

export interface AccountCollections {
  /** null: sales put on and refunds given to customers' accounts. */
  accountId: string | null;
  name: string;
  sales: number;
  collections: number;
  refunds: number;
  expenses: number;
  supplierPayments: number;
  net: number;
}

type Figure = 'sales' | 'collections' | 'refunds' | 'expenses' | 'supplierPayments';

export async function collectionsByAccount(ctx: DomainContext, period: Period, onCredit = 'On account (credit)'): Promise<AccountCollections[]> {
  const range = [ctx.storeId, period.from, period.to];
  // Customer payments, expenses and supplier payments join their account row: money recorded
  // against an account that no longer exists has nowhere to be shown.
  const reads: [Figure, string][] = [
    [
      'sales',
      `SELECT sp.payment_account_id, sum(sp.amount) FROM sales s CROSS JOIN sale_payments sp ON sp.sale_id = s.id
        WHERE s.store_id = ? AND s.created_at >= ? AND s.created_at < ? AND s.deleted_at IS NULL AND sp.deleted_at IS NULL
        GROUP BY sp.payment_account_id`,
    ],
    [
      'collections',
      `SELECT cp.payment_account_id, sum(cp.amount) FROM customer_payments cp JOIN payment_accounts pa ON pa.id = cp.payment_account_id
        WHERE cp.store_id = ? AND cp.created_at >= ? AND cp.created_at < ? AND cp.deleted_at IS NULL
        GROUP BY cp.payment_account_id`,
    ],
    [
      'refunds',
      `SELECT r.refund_account_id, sum(r.amount) FROM sale_returns r
        WHERE r.store_id = ? AND r.created_at >= ? AND r.created_at < ? AND r.deleted_at IS NULL
        GROUP BY r.refund_account_id`,
    ],
    [
      'expenses',
      `SELECT e.payment_account_id, sum(e.amount) FROM expenses e JOIN payment_accounts pa ON pa.id = e.payment_account_id
        WHERE e.store_id = ? AND e.expense_date >= ? AND e.expense_date < ? AND e.cancelled_at IS NULL
        GROUP BY e.payment_account_id`,
    ],
    [
      'supplierPayments',
      `SELECT p.payment_account_id, sum(p.amount) FROM supplier_payments p JOIN payment_accounts pa ON pa.id = p.payment_account_id
        WHERE p.store_id = ? AND p.created_at >= ? AND p.created_at < ? AND p.deleted_at IS NULL
        GROUP BY p.payment_account_id`,
    ],
  ];
  // No read needs another's answer. The longest goes first, so it finds the warm reader; the
  // sums are taken in the figures' order all the same.
  const lanes = inReaderLanes(ctx);
  const [figures, names] = await Promise.all([
    Promise.all(reads.map(([, sql]) => queryRows(lanes, sql, range, ['accountId', 'amount']))),
    queryRows(lanes, 'SELECT id, name FROM payment_accounts WHERE store_id = ?', [ctx.storeId], ['id', 'name']),
  ]);
  const accounts = new Map<string | null, Record<Figure, number>>();
  reads.forEach(([figure], i) => {
    for (const r of figures[i]) {
      const key = r.accountId === null || r.accountId === undefined ? null : String(r.accountId);
      const sums = accounts.get(key) ?? { sales: 0, collections: 0, refunds: 0, expenses: 0, supplierPayments: 0 };
      sums[figure] += num(r.amount);
      accounts.set(key, sums);
    }
  });
  const nameOf = new Map(names.map((r) => [String(r.id), String(r.name)]));
  const rows = [...accounts.entries()].map(([accountId, s]) => ({
    accountId,
    name: accountId === null ? onCredit : (nameOf.get(accountId) ?? accountId),
    ...s,
    net: s.sales + s.collections - s.refunds - s.expenses - s.supplierPayments,
  }));
  return sortAccounts(rows);
}

/** The accounts by net, largest first, with the customers' accounts always last. */
export function sortAccounts<Row extends { accountId: string | null; net: number }>(rows: readonly Row[]): Row[] {
  return [...rows].sort((a, b) => {
    if ((a.accountId === null) !== (b.accountId === null)) return a.accountId === null ? 1 : -1;
    return b.net - a.net;
  });
}
