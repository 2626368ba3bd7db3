// Signing in with a password or a PIN, and unlocking with the PIN. Wrong credentials never say
// which part was wrong, every failure is counted and audited in a plan of its own, and the
// hashes stay inside these functions.
import { and, eq, isNull } from 'drizzle-orm';
import { z } from 'zod';

import {
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
} from '../data';
import { users } from '../data/schema';
import { readLiveUser } from './user_reads';
import { assertCounterUser } from './counter_user';
import { pinRule, signInPasswordRule, usernameRule } from './input_rules';
import { toSessionUser, type SessionUser, type UserRow } from '../kit/store/session_user';

const passwordSignIn = z.object({ username: usernameRule, password: signInPasswordRule });
const pinSignIn = z.object({ userId: z.string().min(1, 'Choose a user'), pin: pinRule });

export type PinPurpose = 'login' | 'unlock';

async function recordLogin(ctx: DomainContext, row: UserRow, details: Record<string, unknown>): Promise<void> {
  const now = ctx.clock.now();
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(users).set({ lastLoginAt: now, updatedAt: now }).where(eq(users.id, row.id)), 1),
    auditStep(ctx, { userId: row.id, action: 'auth.login', details }),
  ]);
}

export async function signInWithPassword(
  ctx: DomainContext,
  credentials: { username: string; password: string },
): Promise<SessionUser> {
  const { username, password } = validateInput(passwordSignIn, credentials);
  const key = `login:${username}`;
  ctx.limiter.assertAllowed(key);
  const row = await ctx.db
    .select()
    .from(users)
    .where(and(eq(users.storeId, ctx.storeId), eq(users.username, username), isNull(users.deletedAt)))
    .get();
  const ok = row !== undefined && row.isActive && (await ctx.hasher.verify(row.passwordHash, password));
  if (!ok) {
    ctx.limiter.recordFailure(key);
    await runPlan(ctx.driver, [auditStep(ctx, { userId: row?.id ?? null, action: 'auth.login_failed', details: { username } })]);
    throw new DomainError(DomainErrorCode.INVALID_CREDENTIALS, 'Wrong username or password');
  }
  ctx.limiter.recordSuccess(key);
  await assertCounterUser(ctx, row);
  await recordLogin(ctx, row, {});
  return toSessionUser(row);
}

export async function signInWithPin(
  ctx: DomainContext,
  credentials: { userId: string; pin: string },
  purpose: PinPurpose,
): Promise<SessionUser> {
  const { userId, pin } = validateInput(pinSignIn, credentials);
  const key = `pin:${userId}`;
  ctx.limiter.assertAllowed(key);
  const row = await readLiveUser(ctx, userId);
  const ok = row !== undefined && row.isActive && (await ctx.hasher.verify(row.pinHash, pin));
  if (!ok) {
    ctx.limiter.recordFailure(key);
    await runPlan(ctx.driver, [auditStep(ctx, { userId: row?.id ?? null, action: 'auth.pin_failed', details: { purpose } })]);
    throw new DomainError(DomainErrorCode.INVALID_CREDENTIALS, 'Wrong PIN');
  }
  ctx.limiter.recordSuccess(key);
  await assertCounterUser(ctx, row);
  if (purpose === 'login') await recordLogin(ctx, row, { method: 'pin' });
  else await runPlan(ctx.driver, [auditStep(ctx, { userId: row.id, action: 'auth.pin_unlock' })]);
  return toSessionUser(row);
}
