// What the typed payment rows come to in money: each row's amount, the cash handed over and the
// change, what goes on the customer's account, what is still open and which fields are wrong.
// Pure, so the panel recomputes it on every change; the sale commit checks the figures again.
import type { PaymentAccount } from '../../backoffice';
import { parseWholeRupees } from '../../kit/format/money';
import type { PaymentRow } from './payment_rows';

export type PaymentField = 'amount' | 'received' | 'reference';

export interface PaymentError {
  rowKey: string;
  field: PaymentField;
}

/** One row in money (paisa); amount and received are NaN when their text is not whole rupees. */
export interface PlannedPayment {
  row: PaymentRow;
  account: PaymentAccount | null;
  amount: number;
  received: number;
  change: number;
}

export interface PaymentPlan {
  rows: PlannedPayment[];
  /** The row amounts that are numbers. */
  paid: number;
  /** On the customer's account. */
  credit: number;
  /** total − paid − credit: below 0 when the rows pay more than the total. */
  remaining: number;
  change: number;
  errors: PaymentError[];
}

const isNumber = (value: number) => !Number.isNaN(value);
const sum = (values: number[]) => values.reduce((total, v) => total + v, 0);

/** `total` is the quote's total in paisa, 0 while there is no quote. */
export function planPayments(
  total: number,
  rows: readonly PaymentRow[],
  accounts: readonly PaymentAccount[],
  creditOn: boolean,
): PaymentPlan {
  const manual = sum(rows.filter((row) => !row.auto).map((row) => parseWholeRupees(row.amount)).filter(isNumber));
  const planned = rows.map((row) => planRow(row, accounts.find((a) => a.id === row.accountId) ?? null));

  function planRow(row: PaymentRow, account: PaymentAccount | null): PlannedPayment {
    const typed = row.auto && !creditOn ? Math.max(0, total - manual) : parseWholeRupees(row.amount);
    const cash = account?.type === 'cash';
    const receivedTyped = row.received.trim() !== '';
    // A lone cash row typed above the total is the cash handed over, not the amount paid.
    const tendered = cash && rows.length === 1 && !creditOn && !receivedTyped && typed > total && total > 0;
    const amount = tendered ? total : typed;
    if (!cash) return { row, account, amount, received: amount, change: 0 };
    const received = receivedTyped ? parseWholeRupees(row.received) : typed;
    const change = isNumber(received) && isNumber(amount) ? Math.max(0, received - amount) : 0;
    return { row, account, amount, received, change };
  }

  const paid = sum(planned.map((p) => p.amount).filter(isNumber));
  const credit = creditOn ? Math.max(0, total - paid) : 0;
  const errors = planned.flatMap(rowErrors);
  return { rows: planned, paid, credit, remaining: total - paid - credit, change: sum(planned.map((p) => p.change)), errors };
}

function rowErrors({ row, account, amount, received }: PlannedPayment): PaymentError[] {
  const fields: PaymentField[] = [];
  if (!isNumber(amount)) fields.push('amount');
  // Unreadable cash received counts as none handed over, rather than letting the sale through.
  if (account?.type === 'cash' && isNumber(amount) && (!isNumber(received) || received < amount)) fields.push('received');
  if (account?.requireReference === true && amount > 0 && row.reference.trim() === '') fields.push('reference');
  return fields.map((field) => ({ rowKey: row.key, field }));
}
