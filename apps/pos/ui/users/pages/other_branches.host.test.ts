// Whether other branches exist: the cloud's answer when it gives one, else the cached list in
// app_meta. This program has no cloud client: its client_branches answers the list kept in
// app_meta, whatever its time, and fails for real only while none is kept.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import { openNewStore, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { hasOtherBranches } from './other_branches';

describe('other branches', () => {
  let fh: FrameHost;
  let ctx: ReturnType<typeof testContext>;

  const cache = (branches: string, at: string) =>
    runSteps(ctx, [
      sqlStep(
        "INSERT INTO app_meta (key, value) VALUES ('client_branches', ?), ('client_branches_at', ?) " +
          'ON CONFLICT (key) DO UPDATE SET value = excluded.value',
        [branches, at],
      ),
    ]);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = testContext(await openNewStore());
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('falls back to the cached list when the cloud cannot answer', async () => {
    expect(await hasOtherBranches(ctx)).toBe(false);
    await cache(JSON.stringify([{ storeId: ctx.storeId, name: 'Here' }]), '1765700000000');
    expect(await hasOtherBranches(ctx)).toBe(false);
    await cache(JSON.stringify([{ storeId: ctx.storeId, name: 'Here' }, { storeId: 'branch-2', name: 'Lahore' }]), '1765700000000');
    expect(await hasOtherBranches(ctx)).toBe(true);
    // The native side never expires its list: without a usable time it is still the answer.
    await cache(JSON.stringify([{ storeId: 'branch-2', name: 'Lahore' }]), 'never');
    expect(await hasOtherBranches(ctx)).toBe(true);
    expect(fh.sent.filter((c) => c.command === 'client_branches')).toHaveLength(4);
  });

  it("takes the cloud's answer over the cache", async () => {
    await cache(JSON.stringify([{ storeId: 'branch-2', name: 'Lahore' }]), '1765700000000');
    fh.intercept = (command) => (command === 'client_branches' ? [{ name: 'Here', storeId: ctx.storeId }] : undefined);
    try {
      expect(await hasOtherBranches(ctx)).toBe(false);
    } finally {
      fh.intercept = null;
    }
  });
});
