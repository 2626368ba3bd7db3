// The stored last-use time against the real program: the sale's clock check, the repair that
// network time proves, the compare-and-set that refuses a value changed meanwhile, and the
// owner's confirmation.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { runPlan, sqlStep } from '../../data';
import { addUser, auditRows, openNewStore, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { assertClockTrusted, confirmClock, readLastSeen, repairLastSeen, touchLastSeen } from './last_seen';

const MIN = 60_000;

describe('last-use time against the serve host', () => {
  let fh: FrameHost;
  let storeId: string;
  let ctx: ReturnType<typeof testContext>;

  const storeLastSeen = (value: string) =>
    runPlan(ctx.driver, [sqlStep("INSERT INTO app_meta (key, value) VALUES ('last_seen_at', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", [value])]);

  beforeAll(async () => {
    fh = await startFrameHost();
    storeId = await openNewStore();
  });
  afterAll(async () => {
    await fh?.stop();
  });
  beforeEach(() => {
    ctx = testContext(storeId);
  });

  it('moves the stored time up, never down', async () => {
    await storeLastSeen('');
    await touchLastSeen(ctx);
    expect(await readLastSeen(ctx)).toBe(ctx.clockMs.ms);
    const later = ctx.clockMs.ms;
    ctx.clockMs.ms -= 5 * MIN;
    await touchLastSeen(ctx);
    expect(await readLastSeen(ctx)).toBe(later);
    ctx.clockMs.ms += 10 * MIN;
    await touchLastSeen(ctx);
    expect(await readLastSeen(ctx)).toBe(later + 5 * MIN);
  });

  it.each([
    ['11 minutes ahead, no network time', 11 * MIN, null, 'CLOCK_CHANGED'],
    ['9 minutes ahead', 9 * MIN, null, null],
    ['11 minutes ahead, clock not verified', 11 * MIN, false, 'CLOCK_CHANGED'],
  ] as const)('last use %s', async (_name, ahead, verified, code) => {
    ctx = testContext(storeId, { verified });
    await storeLastSeen(String(ctx.clockMs.ms + ahead));
    const outcome = await assertClockTrusted(ctx).then(() => null, (e: { code: string }) => e.code);
    expect(outcome).toBe(code);
  });

  it('refuses a wrong clock with the guard text', async () => {
    ctx = testContext(storeId, { problem: 'The clock is off. Selling is paused until the clock is right.' });
    await expect(assertClockTrusted(ctx)).rejects.toMatchObject({
      code: 'CLOCK_WRONG',
      message: 'The clock is off. Selling is paused until the clock is right.',
    });
  });

  it('repairs a last use 2 hours ahead when network time vouches for the clock', async () => {
    ctx = testContext(storeId, { verified: true });
    const stored = ctx.clockMs.ms + 120 * MIN;
    await storeLastSeen(String(stored));
    await assertClockTrusted(ctx);
    expect(await readLastSeen(ctx)).toBe(ctx.clockMs.ms);
    expect((await auditRows(ctx, 'system.clock_repaired')).at(-1)).toMatchObject({
      userId: null,
      details: { previousLastSeenAt: stored, realNow: ctx.clockMs.ms },
    });
  });

  it('answers false without an audit row when the stored time changed after it was read', async () => {
    const before = (await auditRows(ctx, 'system.clock_repaired')).length;
    await storeLastSeen(String(ctx.clockMs.ms + 120 * MIN));
    // The read sees an older value than the one now stored, as if another PC wrote in between.
    fh.intercept = (command, args) =>
      command === 'db_query' && String(args.sql).includes('"app_meta"') ? [String(ctx.clockMs.ms + 60 * MIN)] : undefined;
    fh.sent.length = 0;
    try {
      expect(await repairLastSeen(ctx, ctx.clockMs.ms)).toBe(false);
      expect(fh.sent.map((c) => c.command)).toContain('db_batch');
    } finally {
      fh.intercept = null;
    }
    expect(await readLastSeen(ctx)).toBe(ctx.clockMs.ms + 120 * MIN);
    expect(await auditRows(ctx, 'system.clock_repaired')).toHaveLength(before);
    expect(await repairLastSeen(ctx, ctx.clockMs.ms + 115 * MIN)).toBe(false);
  });

  it("takes the owner's confirmation only on a clock not provably wrong", async () => {
    const owner = await addUser(ctx, { username: 'owner-clock', role: 'owner', pin: '1234' });
    const cashier = await addUser(ctx, { username: 'cashier-clock', role: 'cashier', pin: '4321' });
    const stored = ctx.clockMs.ms + 30 * MIN;
    await storeLastSeen(String(stored));
    await expect(confirmClock(ctx, cashier)).rejects.toMatchObject({ code: 'FORBIDDEN', details: { permission: 'manage_settings' } });
    await expect(confirmClock(testContext(storeId, { problem: 'wrong' }), owner)).rejects.toMatchObject({ code: 'CLOCK_WRONG', message: 'wrong' });
    await confirmClock(ctx, owner);
    expect(await readLastSeen(ctx)).toBe(ctx.clockMs.ms);
    expect(await auditRows(ctx, 'system.clock_confirmed')).toEqual([
      expect.objectContaining({ userId: owner.id, details: { previousLastSeenAt: stored, now: ctx.clockMs.ms } }),
    ]);
  });
});
