// The entry dialog's five modes: which texts each shows and which write it sends. A check of
// the cash drawer is a count and reads as one.
import type { DomainContext } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import type { CashBookAccount } from './cash_book_reads';
import { countCash, moveCash, recordOwnerCash, setCashOpening } from './cash_book_writes';

export type EntryMode = 'opening' | 'check' | 'owner_in' | 'owner_out' | 'move';

/** What the dialog was opened for: a mode, and the account it starts on. */
export interface EntryRequest {
  mode: EntryMode;
  accountId?: string;
}

/** The key under `cashBook.dialog.modes` of the texts the mode shows for `account`. */
export function textsOf(mode: EntryMode, account: CashBookAccount | undefined): string {
  return mode === 'check' && account?.group === 'cash' ? 'count' : mode;
}

/** Whether 0 is a valid amount: a balance or a count may be nothing, money put in or moved may not. */
export function acceptsZero(mode: EntryMode): boolean {
  return mode === 'opening' || mode === 'check';
}

export interface EntryValues {
  accountId: string;
  toAccountId: string;
  amount: number;
  note: string;
}

export async function saveEntry(ctx: DomainContext, user: SessionUser, mode: EntryMode, v: EntryValues): Promise<void> {
  switch (mode) {
    case 'opening':
      await setCashOpening(ctx, user, { balances: [{ accountId: v.accountId, counted: v.amount }], note: v.note });
      return;
    case 'check':
      await countCash(ctx, user, { accountId: v.accountId, counted: v.amount, note: v.note });
      return;
    case 'move':
      await moveCash(ctx, user, { fromAccountId: v.accountId, toAccountId: v.toAccountId, amount: v.amount, note: v.note });
      return;
    case 'owner_in':
    case 'owner_out':
      await recordOwnerCash(ctx, user, { type: mode, accountId: v.accountId, amount: v.amount, note: v.note });
  }
}
