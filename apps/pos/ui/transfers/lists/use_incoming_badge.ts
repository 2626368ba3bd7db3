// The navigation badge of incoming transfers: the same rows the incoming tab shows, counted by
// the same rule. Read at once, on a timer, on the area's window event and on every route change.
import { useEffect, useState } from 'react';

import { hasPermission } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { countIncomingBadge, loadIncomingRows } from './incoming_rows';
import { TRANSFER_BADGE_POLL_MS, TRANSFERS_CHANGED_EVENT } from './transfers_changed';

/** `enabled`: the navigation entry is shown. A failed read, or a user without the right, counts 0. */
export function useIncomingTransferBadge(enabled: boolean, route: string): number {
  const ctx = useAppStore((s) => s.ctx);
  const session = useAppStore((s) => s.session);
  const active = enabled && ctx !== null && session !== null && hasPermission(session, 'manage_transfers');
  const [count, setCount] = useState(0);

  useEffect(() => {
    if (!active || ctx === null) {
      setCount(0);
      return;
    }
    let gone = false;
    const read = () => {
      loadIncomingRows(ctx).then(
        (rows) => {
          if (!gone) setCount(countIncomingBadge(rows));
        },
        () => {
          if (!gone) setCount(0);
        },
      );
    };
    read();
    const timer = setInterval(read, TRANSFER_BADGE_POLL_MS);
    window.addEventListener(TRANSFERS_CHANGED_EVENT, read);
    return () => {
      gone = true;
      clearInterval(timer);
      window.removeEventListener(TRANSFERS_CHANGED_EVENT, read);
    };
  }, [active, ctx, session, route]);

  return active ? count : 0;
}
