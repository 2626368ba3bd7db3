// Reads of the store's expenses for a period: one expense, a page of them, their count, every
// one for an export, and the totals by category that the expenses screen and the reports show.
import type { DomainContext } from '../../data';
import { readForExport } from '../export/read_for_export';
import { num, queryRows } from '../periods/query_rows';

export interface ExpenseRow {
  id: string;
  expenseDate: number;
  categoryId: string;
  categoryName: string;
  amount: number;
  paymentAccountId: string;
  /** Empty when the account row is missing. */
  paymentAccountName: string;
  referenceNo: string;
  note: string;
  shiftId: string | null;
  deviceId: string | null;
  userId: string;
  /** Empty when the user row is missing. */
  userName: string;
  cancelledAt: number | null;
  cancelledBy: string | null;
  cancelledByName: string | null;
  cancelReason: string | null;
  createdAt: number;
}

export interface ExpenseFilter {
  from: number;
  to: number;
  categoryId?: string;
  includeCancelled?: boolean;
}

export interface ExpenseSummary {
  total: number;
  byCategory: { categoryName: string; total: number }[];
}

const ROW_FIELDS = [
  'id',
  'expenseDate',
  'categoryId',
  'categoryName',
  'amount',
  'paymentAccountId',
  'paymentAccountName',
  'referenceNo',
  'note',
  'shiftId',
  'deviceId',
  'userId',
  'userName',
  'cancelledAt',
  'cancelledBy',
  'cancelledByName',
  'cancelReason',
  'createdAt',
] as const;

const SELECT_ROWS = `SELECT e.id, e.expense_date, e.category_id, e.category_name, e.amount, e.payment_account_id,
  coalesce(a.name, ''), e.reference_no, e.note, e.shift_id, e.device_id, e.user_id, coalesce(u.name, ''),
  e.cancelled_at, e.cancelled_by, c.name, e.cancel_reason, e.created_at
FROM expenses e
LEFT JOIN payment_accounts a ON a.id = e.payment_account_id
LEFT JOIN users u ON u.id = e.user_id
LEFT JOIN users c ON c.id = e.cancelled_by`;

function toExpenseRow(r: Record<(typeof ROW_FIELDS)[number], unknown>): ExpenseRow {
  const textOrNull = (x: unknown) => (x === null || x === undefined ? null : String(x));
  return {
    id: String(r.id),
    expenseDate: num(r.expenseDate),
    categoryId: String(r.categoryId),
    categoryName: String(r.categoryName),
    amount: num(r.amount),
    paymentAccountId: String(r.paymentAccountId),
    paymentAccountName: String(r.paymentAccountName),
    referenceNo: String(r.referenceNo ?? ''),
    note: String(r.note ?? ''),
    shiftId: textOrNull(r.shiftId),
    deviceId: textOrNull(r.deviceId),
    userId: String(r.userId),
    userName: String(r.userName),
    cancelledAt: r.cancelledAt === null || r.cancelledAt === undefined ? null : num(r.cancelledAt),
    cancelledBy: textOrNull(r.cancelledBy),
    cancelledByName: textOrNull(r.cancelledByName),
    cancelReason: textOrNull(r.cancelReason),
    createdAt: num(r.createdAt),
  };
}

/** The WHERE clause of a period's expenses: the store and date range lead, so the date index serves it. */
function periodWhere(ctx: DomainContext, filter: ExpenseFilter, cancelled: 'include' | 'exclude'): { where: string; params: unknown[] } {
  const terms = ['e.store_id = ?', 'e.expense_date >= ?', 'e.expense_date < ?'];
  const params: unknown[] = [ctx.storeId, filter.from, filter.to];
  if (cancelled === 'exclude') terms.push('e.cancelled_at IS NULL');
  if (filter.categoryId !== undefined && filter.categoryId !== '') {
    terms.push('e.category_id = ?');
    params.push(filter.categoryId);
  }
  return { where: terms.join(' AND '), params };
}

const cancelledRule = (filter: ExpenseFilter) => (filter.includeCancelled === true ? 'include' : 'exclude');

export async function loadExpense(ctx: DomainContext, expenseId: string): Promise<ExpenseRow | null> {
  const rows = await queryRows(ctx, `${SELECT_ROWS} WHERE e.id = ? AND e.store_id = ?`, [expenseId, ctx.storeId], ROW_FIELDS);
  return rows.length === 0 ? null : toExpenseRow(rows[0]);
}

/** Newest expense date first, then the newest recorded. */
export async function listExpenses(
  ctx: DomainContext,
  filter: ExpenseFilter & { limit?: number; offset?: number },
): Promise<ExpenseRow[]> {
  const { where, params } = periodWhere(ctx, filter, cancelledRule(filter));
  const rows = await queryRows(
    ctx,
    `${SELECT_ROWS} WHERE ${where} ORDER BY e.expense_date DESC, e.created_at DESC, e.id DESC LIMIT ? OFFSET ?`,
    [...params, filter.limit ?? 100, filter.offset ?? 0],
    ROW_FIELDS,
  );
  return rows.map(toExpenseRow);
}

export async function countExpenses(ctx: DomainContext, filter: ExpenseFilter): Promise<number> {
  const { where, params } = periodWhere(ctx, filter, cancelledRule(filter));
  const [row] = await queryRows(ctx, `SELECT count(*) FROM expenses e WHERE ${where}`, params, ['n']);
  return num(row?.n);
}

/** Every matching expense, refused before reading when there are more than an export may hold. */
export function exportExpenses(ctx: DomainContext, filter: ExpenseFilter): Promise<ExpenseRow[]> {
  return readForExport({
    count: () => countExpenses(ctx, filter),
    read: (limit, offset) => listExpenses(ctx, { ...filter, limit, offset }),
  });
}

/** What was spent in the period, cancelled expenses left out, by the category name each was saved with. */
export async function expenseSummary(ctx: DomainContext, filter: Omit<ExpenseFilter, 'includeCancelled'>): Promise<ExpenseSummary> {
  const { where, params } = periodWhere(ctx, filter, 'exclude');
  const rows = await queryRows(
    ctx,
    `SELECT e.category_name, sum(e.amount) AS total FROM expenses e WHERE ${where}
     GROUP BY e.category_name ORDER BY total DESC, e.category_name`,
    params,
    ['categoryName', 'total'],
  );
  const byCategory = rows.map((r) => ({ categoryName: String(r.categoryName), total: num(r.total) }));
  return { total: byCategory.reduce((sum, c) => sum + c.total, 0), byCategory };
}
