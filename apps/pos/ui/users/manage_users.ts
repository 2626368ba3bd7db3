// The owner's changes to staff accounts: name and discount limit, activation, new secrets and
// the transfers right. Each change is one plan that must change exactly one live users row,
// so a row changed away meanwhile fails the plan with nothing written.
import { and, eq, isNull } from 'drizzle-orm';
import { z } from 'zod';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
  type PlanStep,
} from '../data';
import { users } from '../data/schema';
import { nameRule, newPasswordRule, pinRule, requireLiveUser, toUserListEntry, type UserListEntry } from '../auth';
import type { SessionUser } from '../kit/store/session_user';
import { discountLimitRule } from './user_rules';

type UserChange = Partial<typeof users.$inferInsert>;

/** The update of one live user, guarded to change exactly that row. */
export function userUpdateStep(ctx: DomainContext, userId: string, change: UserChange): PlanStep {
  return queryStep(
    ctx.db
      .update(users)
      .set({ ...change, updatedAt: ctx.clock.now() })
      .where(and(eq(users.id, userId), eq(users.storeId, ctx.storeId), isNull(users.deletedAt))),
    1,
  );
}

async function writeUserChange(
  ctx: DomainContext,
  actor: SessionUser,
  userId: string,
  change: UserChange,
  action: string,
  details?: Record<string, unknown>,
): Promise<void> {
  await runPlan(ctx.driver, [
    userUpdateStep(ctx, userId, change),
    auditStep(ctx, { userId: actor.id, action, entity: 'users', entityId: userId, details }),
  ]);
}

const updateInput = z.object({ name: nameRule, maxDiscountBps: discountLimitRule.optional() });

export async function updateUser(
  ctx: DomainContext,
  actor: SessionUser,
  userId: string,
  raw: { name: string; maxDiscountBps?: number },
): Promise<UserListEntry> {
  assertPermission(actor, 'manage_users');
  const input = validateInput(updateInput, raw);
  const row = await requireLiveUser(ctx, userId);
  // An owner's limit is always everything; only a cashier's follows the form.
  const maxDiscountBps = row.role === 'cashier' && input.maxDiscountBps !== undefined ? input.maxDiscountBps : row.maxDiscountBps;
  if (input.name === row.name && maxDiscountBps === row.maxDiscountBps) return toUserListEntry(row);
  await writeUserChange(ctx, actor, userId, { name: input.name, maxDiscountBps }, 'users.updated', {
    from: { name: row.name, maxDiscountBps: row.maxDiscountBps },
    to: { name: input.name, maxDiscountBps },
  });
  return toUserListEntry({ ...row, name: input.name, maxDiscountBps });
}

/** Writes even when the state does not change, so every click leaves its audit row. */
export async function setUserActive(ctx: DomainContext, actor: SessionUser, userId: string, active: boolean): Promise<void> {
  assertPermission(actor, 'manage_users');
  const row = await requireLiveUser(ctx, userId);
  if (!active && row.role === 'owner') {
    throw new DomainError(DomainErrorCode.VALIDATION, 'Owner accounts cannot be deactivated');
  }
  await writeUserChange(ctx, actor, userId, { isActive: active }, active ? 'users.activated' : 'users.deactivated');
}

const secretsInput = z.object({ password: newPasswordRule, pin: pinRule });

export async function resetUserSecrets(
  ctx: DomainContext,
  actor: SessionUser,
  userId: string,
  raw: { password: string; pin: string },
): Promise<void> {
  assertPermission(actor, 'manage_users');
  const input = validateInput(secretsInput, raw);
  await requireLiveUser(ctx, userId);
  const [passwordHash, pinHash] = await Promise.all([ctx.hasher.hash(input.password), ctx.hasher.hash(input.pin)]);
  await writeUserChange(ctx, actor, userId, { passwordHash, pinHash }, 'auth.password_reset');
}

export async function setCanTransfers(ctx: DomainContext, actor: SessionUser, userId: string, allowed: boolean): Promise<void> {
  assertPermission(actor, 'manage_users');
  const row = await requireLiveUser(ctx, userId);
  if (row.role === 'owner') throw new DomainError(DomainErrorCode.VALIDATION, 'The owner always has transfer access');
  if (row.canTransfers === allowed) return;
  await writeUserChange(ctx, actor, userId, { canTransfers: allowed }, 'users.can_transfers_changed', { canTransfers: allowed });
}
