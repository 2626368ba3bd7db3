// The transfers screen's data: the outgoing page, its count, the value in transit and the
// incoming rows, read together on opening, on a page change and on a data change (showing the
// error), and silently every few seconds while the screen is open (a silent failure is not
// shown; a success clears the error). The native side is told the screen is open meanwhile.
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorMessage, nativeCommands } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { useDataVersion } from '../../kit/store/hooks';
import { useLookup } from '../../kit/translate/use_lookup';
import { inTransitCost } from '../transfer_figures';
import { loadIncomingRows, type IncomingRow } from '../lists/incoming_rows';
import { countTransfers, listTransfers, OUTGOING_PAGE_SIZE, type OutgoingEntry } from '../lists/transfer_lists';
import { LIST_REFRESH_MS, TRANSFERS_CHANGED_EVENT } from '../lists/transfers_changed';

export interface TransferLists {
  outgoing: OutgoingEntry[] | null;
  outgoingTotal: number;
  inTransit: number;
  incoming: IncomingRow[] | null;
  error: string | null;
  /** Reads again now, showing a failure. */
  reload(): void;
}

export function useTransferLists(page: number): TransferLists {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const dataVersion = useDataVersion();
  const [state, setState] = useState<Omit<TransferLists, 'reload'>>({ outgoing: null, outgoingTotal: 0, inTransit: 0, incoming: null, error: null });
  const latest = useRef(0);

  const load = useCallback(
    (silent: boolean) => {
      if (ctx === null) return;
      const ask = ++latest.current;
      Promise.all([listTransfers(ctx, { limit: OUTGOING_PAGE_SIZE, offset: (page - 1) * OUTGOING_PAGE_SIZE }), countTransfers(ctx), inTransitCost(ctx), loadIncomingRows(ctx)]).then(
        ([outgoing, outgoingTotal, inTransit, incoming]) => {
          if (ask === latest.current) setState({ outgoing, outgoingTotal, inTransit, incoming, error: null });
        },
        (failure: unknown) => {
          if (ask === latest.current && !silent) setState((s) => ({ ...s, error: errorMessage(failure, t) }));
        },
      );
    },
    [ctx, page, t],
  );

  useEffect(() => load(false), [load, dataVersion]);
  useEffect(() => {
    const timer = setInterval(() => load(true), LIST_REFRESH_MS);
    const changed = () => load(true);
    window.addEventListener(TRANSFERS_CHANGED_EVENT, changed);
    return () => {
      clearInterval(timer);
      window.removeEventListener(TRANSFERS_CHANGED_EVENT, changed);
    };
  }, [load]);
  useEffect(() => {
    nativeCommands.transfersWatch(true).catch(() => {});
    return () => {
      nativeCommands.transfersWatch(false).catch(() => {});
    };
  }, []);

  return { ...state, reload: () => load(false) };
}
