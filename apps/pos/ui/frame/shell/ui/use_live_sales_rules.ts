// Live sales runs in a bare frame. For a user allowed there the idle lock is off, and leaving the
// screen for any other address locks the session at once, so a screen left open in view of
// customers never stays signed in behind the user's back.
import { useEffect, useRef, useState } from 'react';

import { useAppStore } from '../../../kit/store/app_store';
import { canViewLiveSales } from '../live_sales';
import { isLiveSalesPath } from '../routes';
import { lockSession } from './session_actions';

/** Answers whether the idle lock stays on at this address. */
export function useLiveSalesRules(pathname: string): { idleLock: boolean } {
  const ctx = useAppStore((s) => s.ctx);
  const session = useAppStore((s) => s.session);
  const live = isLiveSalesPath(pathname);
  const [allowed, setAllowed] = useState(false);

  // Read again whenever the address or the session changes.
  useEffect(() => {
    if (ctx === null || session === null) {
      setAllowed(false);
      return;
    }
    let gone = false;
    canViewLiveSales(ctx, session).then(
      (may) => {
        if (!gone) setAllowed(may);
      },
      () => {
        if (!gone) setAllowed(false);
      },
    );
    return () => {
      gone = true;
    };
  }, [ctx, session, pathname]);

  // What was known about the user while on live sales, for the moment the address leaves it.
  const onLive = useRef<{ allowed: boolean } | null>(null);
  useEffect(() => {
    if (live) {
      onLive.current = { allowed };
      return;
    }
    const left = onLive.current;
    onLive.current = null;
    if (left?.allowed === true) void lockSession();
  }, [live, allowed]);

  return { idleLock: !(live && allowed) };
}
