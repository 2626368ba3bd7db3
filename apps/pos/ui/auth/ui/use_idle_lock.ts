// Locks the screen after the idle time of the signed-in user (idleLockMs); any activity on the
// window restarts the wait. The shell mounts it, switching it off on the live-sales screen.
import { useEffect } from 'react';

import { appStore, useAppStore } from '../../kit/store/app_store';
import { auditAsSessionUser } from '../audit_session';
import { ACTIVITY_EVENTS, idleLockMs } from '../idle_lock';

export function useIdleLock(enabled = true): void {
  const userId = useAppStore((s) => s.session?.id ?? null);
  const userMinutes = useAppStore((s) => s.session?.autoLockMinutes ?? null);
  const storeMinutes = useAppStore((s) => s.store?.autoLockMinutes);
  const locked = useAppStore((s) => s.locked);

  useEffect(() => {
    if (!enabled || userId === null || locked) return;
    const waitMs = idleLockMs(userMinutes, storeMinutes);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const fire = () => {
      void auditAsSessionUser('auth.locked').then(() => appStore.getState().lock());
    };
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(fire, waitMs);
    };
    restart();
    for (const event of ACTIVITY_EVENTS) window.addEventListener(event, restart, { passive: true });
    return () => {
      clearTimeout(timer);
      for (const event of ACTIVITY_EVENTS) window.removeEventListener(event, restart);
    };
  }, [enabled, userId, locked, userMinutes, storeMinutes]);
}
