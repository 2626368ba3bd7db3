// The payment rows of the selling screen as the cashier fills them in, and the pure changes the
// payments panel makes to them. Rows are screen state: texts as typed, read into money only by
// planPayments.
import type { PaymentAccount } from '../../backoffice';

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
 * Credit on puts the whole total on account until the cashier types a part payment (the first
 * row becomes a manual 0); off, the first row takes the rest again.
 */
export function setCreditRows(rows: readonly PaymentRow[], creditOn: boolean): PaymentRow[] {
  const [first, ...rest] = rows;
  if (first === undefined) return [];
  return [{ ...first, auto: !creditOn, amount: creditOn ? '0' : '' }, ...rest];
}
