// The branches a transfer can go to: the cached list at once, then the cloud's through
// client_branches. The command keeps the list it fetched; when the cache's time did not move,
// the answer came from the cache and the list is marked offline. Without any list the branch
// cannot be chosen until this PC has been online once. This store itself is never offered, nor a
// store the cloud lists without a name.
import { useCallback, useEffect, useState } from 'react';

import { nativeCommands, type DomainContext } from '../../data';
import { destinationBranches, readCachedBranches, type Branch } from '../cached_branches';

export type BranchList =
  | { state: 'loading'; branches: Branch[] }
  | { state: 'unavailable' }
  | { state: 'ready'; branches: Branch[]; offline: boolean; fetchedAt: number | null };

export function useBranchList(ctx: DomainContext | null, enabled: boolean): BranchList & { retry(): void } {
  const [list, setList] = useState<BranchList>({ state: 'loading', branches: [] });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!enabled || ctx === null) return;
    let live = true;
    const others = (branches: Branch[]) => destinationBranches(branches, ctx.storeId);
    void (async () => {
      const before = await readCachedBranches(ctx).catch(() => ({ branches: [], fetchedAt: null }));
      if (live) setList({ state: 'loading', branches: others(before.branches) });
      let fetched = true;
      try {
        await nativeCommands.clientBranches();
      } catch {
        fetched = false;
      }
      const after = await readCachedBranches(ctx).catch(() => before);
      if (!live) return;
      if (after.fetchedAt === null) setList({ state: 'unavailable' });
      else setList({ state: 'ready', branches: others(after.branches), offline: !fetched || after.fetchedAt === before.fetchedAt, fetchedAt: after.fetchedAt });
    })();
    return () => {
      live = false;
    };
  }, [ctx, enabled, attempt]);

  const retry = useCallback(() => {
    setList({ state: 'loading', branches: [] });
    setAttempt((n) => n + 1);
  }, []);
  return { ...list, retry };
}
