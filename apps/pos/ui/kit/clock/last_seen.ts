// The stored last-use time (app_meta last_seen_at): it only moves forward in normal work, so a
// clock set back before it is noticed even without a network. Also the checks a sale runs on
// the clock, the repair that network time proves, and the owner's confirmation of the clock.
import { eq } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  GuardFailedError,
  runPlan,
  sqlStep,
  type DomainContext,
  type PermissionHolder,
  type PlanStep,
} from '../../data';
import { appMeta } from '../../data/schema';
import { LAST_SEEN_SLACK_MS } from './clock_guard';

const LAST_SEEN_KEY = 'last_seen_at';

export const CLOCK_CHANGED_MESSAGE =
  "The computer's date and time are earlier than when this app was last used. Fix the clock, or ask the owner to confirm it.";

export async function readLastSeen(ctx: DomainContext): Promise<number | null> {
  const row = await ctx.db.select({ value: appMeta.value }).from(appMeta).where(eq(appMeta.key, LAST_SEEN_KEY)).get();
  if (row === undefined || row.value.trim() === '') return null;
  const value = Number(row.value);
  return Number.isFinite(value) ? value : null;
}

/** The stored last-use time while the clock reads more than the slack before it, else null. */
export async function lastSeenAheadOfClock(ctx: DomainContext): Promise<number | null> {
  const lastSeen = await readLastSeen(ctx);
  return lastSeen !== null && ctx.clock.now() < lastSeen - LAST_SEEN_SLACK_MS ? lastSeen : null;
}


/** Moves the stored last-use time up to now, never down. Every sale's plan carries it. */
export function touchLastSeenStep(ctx: DomainContext): PlanStep {
  return sqlStep(
    'INSERT INTO app_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = CASE WHEN CAST(value AS INTEGER) < CAST(excluded.value AS INTEGER) THEN excluded.value ELSE value END',
    [LAST_SEEN_KEY, String(ctx.clock.now())],
  );
}

export async function touchLastSeen(ctx: DomainContext): Promise<void> {
  await runPlan(ctx.driver, [touchLastSeenStep(ctx)]);
}

/**
 * Sets the stored time back to the real time when the network proved the stored time, not the
 * clock, wrong. The update only applies while the stored value is the one read; when another
 * writer changed it meanwhile the guard fails the whole plan, so no repair is claimed and no
 * audit row is written.
 */
export async function repairLastSeen(ctx: DomainContext, realNow: number): Promise<boolean> {
  const stored = await readLastSeen(ctx);
  if (stored === null || stored - realNow <= LAST_SEEN_SLACK_MS) return false;
  try {
    await runPlan(ctx.driver, [
      sqlStep('UPDATE app_meta SET value = ? WHERE key = ? AND CAST(value AS INTEGER) = ?', [String(realNow), LAST_SEEN_KEY, stored], 1),
      auditStep(ctx, {
        userId: null,
        action: 'system.clock_repaired',
        details: { previousLastSeenAt: stored, realNow },
      }),
    ]);
    return true;
  } catch (failure) {
    if (failure instanceof GuardFailedError) return false;
    throw failure;
  }
}

/**
 * Refuses a sale on a clock that is wrong, or behind the last use without network proof.
 * `aheadOfClock` answers `lastSeenAheadOfClock` (a caller may have sent that read ahead).
 */
export async function assertClockTrusted(
  ctx: DomainContext,
  aheadOfClock: () => Promise<number | null> = () => lastSeenAheadOfClock(ctx),
): Promise<void> {
  const problem = ctx.clockGuard.problem();
  if (problem !== null) throw new DomainError(DomainErrorCode.CLOCK_WRONG, problem);
  if ((await aheadOfClock()) === null) return;
  if (ctx.clockGuard.verified() === true && (await repairLastSeen(ctx, ctx.clock.now()))) return;
  throw new DomainError(DomainErrorCode.CLOCK_CHANGED, CLOCK_CHANGED_MESSAGE);
}

/** The owner's word that the clock is right: the stored last-use time becomes now. */
export async function confirmClock(ctx: DomainContext, actor: PermissionHolder & { id: string }): Promise<void> {
  assertPermission(actor, 'manage_settings');
  const problem = ctx.clockGuard.problem();
  if (problem !== null) throw new DomainError(DomainErrorCode.CLOCK_WRONG, problem);
  const previousLastSeenAt = await readLastSeen(ctx);
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    sqlStep('INSERT INTO app_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value', [LAST_SEEN_KEY, String(now)]),
    auditStep(ctx, { userId: actor.id, action: 'system.clock_confirmed', details: { previousLastSeenAt, now } }),
  ]);
}
