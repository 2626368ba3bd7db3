// A signed-in user's own settings: how soon his screen locks and his colours. No permission is
// needed; the user must still be active. Both answer the user with the new value, whom the
// caller signs in again so that the idle lock and the theme follow at once.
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
import { store, users } from '../data/schema';
import { DEFAULT_AUTO_LOCK_MINUTES, readLiveUser } from '../auth';
import { toSessionUser, type SessionUser } from '../kit/store/session_user';
import { autoLockMinutesRule, themeChoiceRule } from './user_rules';

async function requireActiveUser(ctx: DomainContext, userId: string) {
  const row = await readLiveUser(ctx, userId);
  if (row === undefined || !row.isActive) throw new DomainError(DomainErrorCode.NOT_FOUND, 'User not found');
  return row;
}

async function shopLockMinutes(ctx: DomainContext): Promise<number> {
  const row = await ctx.db.select({ minutes: store.autoLockMinutes }).from(store).where(eq(store.storeId, ctx.storeId)).get();
  return row !== undefined && Number.isInteger(row.minutes) ? row.minutes : DEFAULT_AUTO_LOCK_MINUTES;
}

async function writeOwnSetting(
  ctx: DomainContext,
  userId: string,
  change: { autoLockMinutes: number | null } | { theme: string | null },
  action: string,
): Promise<void> {
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(users)
        .set({ ...change, updatedAt: ctx.clock.now() })
        .where(and(eq(users.id, userId), eq(users.storeId, ctx.storeId), eq(users.isActive, true), isNull(users.deletedAt))),
      1,
    ),
    auditStep(ctx, { userId, action, entity: 'users', entityId: userId, details: change }),
  ]);
}

const autoLockInput = z.object({ autoLockMinutes: autoLockMinutesRule });

/** Minutes from 1 to 60, never more than the shop's own lock; null follows the shop. */
export async function setMyAutoLock(ctx: DomainContext, user: SessionUser, minutes: number | null): Promise<SessionUser> {
  const { autoLockMinutes } = validateInput(autoLockInput, { autoLockMinutes: minutes });
  const row = await requireActiveUser(ctx, user.id);
  const shop = await shopLockMinutes(ctx);
  if (autoLockMinutes !== null && autoLockMinutes > shop) {
    throw new DomainError(DomainErrorCode.VALIDATION, `The shop locks after ${shop} minutes, so choose ${shop} or less`);
  }
  await writeOwnSetting(ctx, row.id, { autoLockMinutes }, 'users.auto_lock_changed');
  return { ...toSessionUser(row), autoLockMinutes };
}

const themeInput = z.object({ theme: themeChoiceRule });

/** One of the theme ids, or null to follow the shop. */
export async function setMyTheme(ctx: DomainContext, user: SessionUser, theme: string | null): Promise<SessionUser> {
  const input = validateInput(themeInput, { theme });
  const row = await requireActiveUser(ctx, user.id);
  await writeOwnSetting(ctx, row.id, { theme: input.theme }, 'users.theme_changed');
  return { ...toSessionUser(row), theme: input.theme };
}
