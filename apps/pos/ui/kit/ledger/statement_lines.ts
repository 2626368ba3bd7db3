// The lines of an account statement (customers, suppliers): each ledger entry with the balance
// right after it, worked out backwards from the balance now, so the newest line always agrees
// with the account however few pages of older entries are loaded, and a further page continues
// from the last line shown. Pure.

export interface StatementLine<Kind extends string> {
  id: string;
  createdAt: number;
  kind: Kind;
  amount: number;
  /** What caused the entry (a bill, a payment), when the ledger names it. */
  refId: string | null;
  /** The account's balance right after this entry. */
  balance: number;
}

interface LedgerEntry {
  id: string;
  createdAt: number;
  amount: number;
  refId: string | null;
}

/** The entries as given (newest first), each with its running balance; the newest carries `balance`. */
export function ledgerStatementLines<Entry extends LedgerEntry, Kind extends string>(
  entries: readonly Entry[],
  balance: number,
  kindOf: (entry: Entry) => Kind,
): StatementLine<Kind>[] {
  let after = balance;
  return entries.map((entry) => {
    const line = { id: entry.id, createdAt: entry.createdAt, kind: kindOf(entry), amount: entry.amount, refId: entry.refId, balance: after };
    after -= entry.amount;
    return line;
  });
}
