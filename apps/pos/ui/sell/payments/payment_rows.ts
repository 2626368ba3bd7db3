// The payment rows of the selling screen as the cashier fills them in, and the pure changes the
// payments panel makes to them. Rows are screen state: texts as typed, read into money only by
// planPayments.
import type { PaymentAccount } from '../../backoffice';
import { paisaToInput } from '../../kit/format/money';
import type { PaymentPlan, PlannedPayment } from './plan_payments';

export interface PaymentRow {
  /** "pay-" and a number that only grows while the page lives, so a key is never reused. */
  key: string;
  accountId: string;
  /** The typed amount in rupees. */
  amount: string;
  /** The row takes whatever the other rows leave of the total. */
  auto: boolean;
  /** The typed cash handed over (cash accounts). */
  received: string;
  reference: string;
}

let rowsMade = 0;

export function newPaymentRow(accountId: string, auto = false): PaymentRow {
  rowsMade += 1;
  return { key: `pay-${rowsMade}`, accountId, amount: '', auto, received: '', reference: '' };
}

/** One automatic row for the first cash account, else the first account; none without accounts. */
export function defaultPaymentRows(accounts: readonly PaymentAccount[]): PaymentRow[] {
  const account = accounts.find((a) => a.type === 'cash') ?? accounts[0];
  return account === undefined ? [] : [newPaymentRow(account.id, true)];
}

/** Appends a row for the first account no row uses yet, or the first account when all are used. */
export function splitPayment(rows: readonly PaymentRow[], accounts: readonly PaymentAccount[]): PaymentRow[] {
  const used = new Set(rows.map((row) => row.accountId));
  const account = accounts.find((a) => !used.has(a.id)) ?? accounts[0];
  return account === undefined ? [...rows] : [...rows, newPaymentRow(account.id)];
}

/** Removes a row; the first row stays. */
export function removePayment(rows: readonly PaymentRow[], key: string): PaymentRow[] {
  return rows.filter((row, index) => index === 0 || row.key !== key);
}

/** A typed amount is the cashier's own figure: the row stops taking what is left. */
export function typePaymentAmount(rows: readonly PaymentRow[], key: string, amount: string): PaymentRow[] {
  return updatePaymentRow(rows, key, { amount, auto: false });
}

export function updatePaymentRow(
  rows: readonly PaymentRow[],
  key: string,
  changes: Partial<Omit<PaymentRow, 'key'>>,
): PaymentRow[] {
  return rows.map((row) => (row.key === key ? { ...row, ...changes } : row));
}

/**
 * Credit on puts on account what the payments already entered leave of the total. The first row
 * becomes manual and pays what the cashier entered for it: the cash typed as received, or the
 * amount typed into a manual row, never more than the share of the total it takes now (cash
 * handed over beyond that is change). With nothing entered it pays 0, so the whole total goes
 * on account until the cashier types a part payment. `plan` is the rows' plan with credit off.
 */
export function creditOnRows(plan: PaymentPlan): PaymentRow[] {
  const [first, ...rest] = plan.rows;
  if (first === undefined) return [];
  return [{ ...first.row, auto: false, ...enteredPayment(first) }, ...rest.map((planned) => planned.row)];
}

function enteredPayment({ row, account, amount, received }: PlannedPayment): Pick<PaymentRow, 'amount' | 'received'> {
  const receivedTyped = account?.type === 'cash' && row.received.trim() !== '';
  // An automatic row's amount is only what is left of the total, not a payment entered.
  const handed = row.auto && !receivedTyped ? Number.NaN : received;
  const paid = Math.min(handed, amount);
  if (Number.isNaN(paid)) return { amount: '0', received: row.received };
  // A lone cash row typed above the total held the cash handed over: it stays as the cash received.
  return { amount: paisaToInput(paid), received: !receivedTyped && handed > paid ? row.amount : row.received };
}

/** Credit off: the first row takes whatever is left of the total again. */
export function creditOffRows(rows: readonly PaymentRow[]): PaymentRow[] {
  const [first, ...rest] = rows;
  if (first === undefined) return [];
  return [{ ...first, auto: true, amount: '' }, ...rest];
}
