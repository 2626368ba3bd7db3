// The words of the cash book: which group an account belongs to (cash drawer, online, card) and
// the kinds of movement a day row adds up. Pure; the reads, writes and the screen use them.
import type { PaymentAccountType } from '../payment-accounts/payment_accounts';

export type CashBookGroup = 'cash' | 'online' | 'card';

/** The groups in the order the screen shows them. */
export const CASH_BOOK_GROUPS: readonly CashBookGroup[] = ['cash', 'online', 'card'];

/** The drawer is its own group; banks and wallets are "online"; card money waits outside the total until the bank pays it. */
export function accountGroup(type: PaymentAccountType): CashBookGroup {
  if (type === 'cash') return 'cash';
  if (type === 'card') return 'card';
  return 'online';
}

/** Every movement of an account, in the order of the day table's columns. */
export const CASH_BOOK_KINDS = [
  'opening',
  'sales',
  'collections',
  'refunds',
  'expenses',
  'supplierPayments',
  'owner_in',
  'owner_out',
  'move',
  'count',
] as const;

export type CashBookKind = (typeof CASH_BOOK_KINDS)[number];

/** One total per kind, all 0. */
export function emptyMoves(): Record<CashBookKind, number> {
  return Object.fromEntries(CASH_BOOK_KINDS.map((kind) => [kind, 0])) as Record<CashBookKind, number>;
}
