// The state of a statement dialog (customers, suppliers): the account's balance and the first
// page of its ledger read together when it opens, so the running balances always end at what
// the account stands at now; then older pages on request, each going on from the last entry
// shown, while the last page came back full.
import { useCallback, useEffect, useState } from 'react';

import { LEDGER_PAGE_SIZE, type LedgerCursor } from './ledger_page';

export interface LedgerStatementSource<Entry> {
  balance(): Promise<number>;
  /** Newest first, strictly older than `before` when given, at most LEDGER_PAGE_SIZE. */
  page(before: LedgerCursor | null): Promise<Entry[]>;
}

export interface LoadedStatement<Entry> {
  balance: number;
  /** Newest first, as the pages came. */
  entries: Entry[];
  /** The last page was full, so there may be older entries. */
  more: boolean;
}

export interface LedgerStatement<Entry> {
  loaded: LoadedStatement<Entry> | null;
  /** Why the first read failed. */
  failure: unknown;
  loadingMore: boolean;
  /** Loads the next older page; a failure goes to `onMoreFailed`. */
  showOlder(): Promise<void>;
}

/** `source` is read again whenever `accountId` changes. */
export function useLedgerStatement<Entry extends LedgerCursor>(
  accountId: string,
  source: LedgerStatementSource<Entry>,
  onMoreFailed: (failure: unknown) => void,
): LedgerStatement<Entry> {
  const [loaded, setLoaded] = useState<LoadedStatement<Entry> | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [loadingMore, setLoadingMore] = useState(false);

  useEffect(() => {
    let gone = false;
    setLoaded(null);
    setFailure(null);
    Promise.all([source.balance(), source.page(null)]).then(
      ([balance, entries]) => !gone && setLoaded({ balance, entries, more: entries.length === LEDGER_PAGE_SIZE }),
      (error: unknown) => !gone && setFailure(error),
    );
    return () => {
      gone = true;
    };
    // The source is read for this account only; a new object for the same account reads nothing again.
  }, [accountId]);

  const showOlder = useCallback(async () => {
    if (loaded === null || loaded.entries.length === 0) return;
    const oldest = loaded.entries[loaded.entries.length - 1];
    setLoadingMore(true);
    try {
      const page = await source.page({ createdAt: oldest.createdAt, id: oldest.id });
      setLoaded({ ...loaded, entries: [...loaded.entries, ...page], more: page.length === LEDGER_PAGE_SIZE });
    } catch (error) {
      onMoreFailed(error);
    } finally {
      setLoadingMore(false);
    }
  }, [loaded, source, onMoreFailed]);

  return { loaded, failure, loadingMore, showOlder };
}
