// The opening-balance field of an account form (customers, suppliers) when editing: it stays
// off until the ledger's figure is read, so a save never sends a guess, and then shows it in
// whole rupees. A new account has nothing to read and starts at "0".
import { useEffect, useRef, useState } from 'react';

export interface OpeningBalanceRead {
  /** The field may be used. */
  loaded: boolean;
  /** Why the figure could not be read, else null. */
  failure: unknown;
}

/** Reads `read(accountId)` once per account and hands the rupees to `onRead`; nothing for a new one (null). */
export function useOpeningBalanceRead(
  accountId: string | null,
  read: (accountId: string) => Promise<number>,
  onRead: (rupeeText: string) => void,
): OpeningBalanceRead {
  const [loaded, setLoaded] = useState(accountId === null);
  const [failure, setFailure] = useState<unknown>(null);
  const latest = useRef({ read, onRead });
  latest.current = { read, onRead };

  useEffect(() => {
    if (accountId === null) return;
    let gone = false;
    latest.current.read(accountId).then(
      (paisa) => {
        if (gone) return;
        latest.current.onRead(String(paisa / 100));
        setLoaded(true);
      },
      (error: unknown) => !gone && setFailure(error),
    );
    return () => {
      gone = true;
    };
  }, [accountId]);

  return { loaded, failure };
}
