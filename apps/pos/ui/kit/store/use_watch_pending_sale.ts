// The screen hook over watchPendingSale: it looks a pending write up while the main PC is
// reachable, follows changes of the item and of the link, always answers through the latest
// callbacks, and stops when the screen closes.
import { useEffect, useRef } from 'react';

import { watchPendingSale, type PendingLookup, type PendingSaleWatch } from '../../data';
import { useMainReachable } from './hooks';

export function useWatchPendingSale<P, R>(
  pending: P | null,
  lookup: PendingLookup<P, R>['lookup'],
  onFound: PendingLookup<P, R>['onFound'],
  onNotFound: PendingLookup<P, R>['onNotFound'],
): void {
  const reachable = useMainReachable();
  const watch = useRef<PendingSaleWatch<P, R> | null>(null);
  const callbacks = useRef<PendingLookup<P, R>>({ lookup, onFound, onNotFound });
  callbacks.current = { lookup, onFound, onNotFound };

  useEffect(() => {
    watch.current?.use(callbacks.current);
  });

  useEffect(() => {
    const current = callbacks.current;
    const started = watchPendingSale<P, R>(null, false, current.lookup, current.onFound, current.onNotFound);
    watch.current = started;
    return () => {
      started.stop();
      watch.current = null;
    };
  }, []);

  useEffect(() => {
    watch.current?.update(pending, reachable);
  }, [pending, reachable]);
}
