// Creating accounts: the store's first owner (during setup, with no one signed in) and the
// cashiers the owner adds. A username is never handed out twice in a store, so the check looks
// at every row, deleted and inactive ones included.
import { and, eq } from 'drizzle-orm';
import { z } from 'zod';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  GuardFailedError,
  queryStep,
  runPlan,
  sqlStep,
  validateInput,
  type DomainContext,
  type PlanStep,
} from '../data';
import { users } from '../data/schema';
import { nameRule, newPasswordRule, pinRule, usernameRule, hasOwner } from '../auth';
import type { SessionUser } from '../kit/store/session_user';
import { setupStepUpsert } from '../setup/lazy';
import { discountLimitRule, OWNER_DISCOUNT_BPS } from './user_rules';

export const USERNAME_TAKEN = 'This username is already taken';

const accountInput = z.object({ name: nameRule, username: usernameRule, password: newPasswordRule, pin: pinRule });
const cashierInput = accountInput.extend({ maxDiscountBps: discountLimitRule.optional().default(0) });

export interface NewAccount {
  name: string;
  username: string;
  password: string;
  pin: string;
}

export interface NewCashier extends NewAccount {
  maxDiscountBps?: number;
}

export async function assertUsernameFree(ctx: DomainContext, username: string): Promise<void> {
  const taken = await ctx.db
    .select({ id: users.id })
    .from(users)
    .where(and(eq(users.storeId, ctx.storeId), eq(users.username, username)))
    .get();
  if (taken !== undefined) {
    throw new DomainError(DomainErrorCode.CONFLICT, USERNAME_TAKEN, { fieldErrors: { username: [USERNAME_TAKEN] } });
  }
}

interface InsertUser {
  account: NewAccount;
  role: 'owner' | 'cashier';
  maxDiscountBps: number;
  action: string;
  /** The acting user; null for the first owner, who acts for himself. */
  actorId: string | null;
  extraSteps?: PlanStep[];
}

// The first owner is inserted only while the store has no owner, checked inside the plan: two
// overlapping requests (a double submit) would otherwise both pass the check made before it.
const FIRST_OWNER_INSERT =
  'insert into "users" ("id", "store_id", "name", "username", "password_hash", "pin_hash", "role", ' +
  '"max_discount_bps", "created_at", "updated_at") ' +
  "select ?, ?, ?, ?, ?, ?, 'owner', ?, ?, ? where not exists " +
  '(select 1 from "users" where "store_id" = ? and "role" = \'owner\' and "deleted_at" is null)';

async function insertUser(ctx: DomainContext, input: InsertUser): Promise<SessionUser> {
  const { account } = input;
  await assertUsernameFree(ctx, account.username);
  const [passwordHash, pinHash] = await Promise.all([ctx.hasher.hash(account.password), ctx.hasher.hash(account.pin)]);
  const id = ctx.ids.newId();
  const now = ctx.clock.now();
  const insert =
    input.role === 'owner'
      ? sqlStep(
          FIRST_OWNER_INSERT,
          [id, ctx.storeId, account.name, account.username, passwordHash, pinHash, input.maxDiscountBps, now, now, ctx.storeId],
          1,
        )
      : queryStep(
          ctx.db.insert(users).values({
            id,
            storeId: ctx.storeId,
            name: account.name,
            username: account.username,
            passwordHash,
            pinHash,
            role: input.role,
            maxDiscountBps: input.maxDiscountBps,
            isActive: true,
            createdAt: now,
            updatedAt: now,
          }),
          1,
        );
  await runPlan(ctx.driver, [
    insert,
    auditStep(ctx, {
      userId: input.actorId ?? id,
      action: input.action,
      entity: 'users',
      entityId: id,
      details: { username: account.username, role: input.role },
    }),
    ...(input.extraSteps ?? []),
  ]);
  return {
    id,
    name: account.name,
    username: account.username,
    role: input.role,
    maxDiscountBps: input.maxDiscountBps,
    canTransfers: false,
    autoLockMinutes: null,
    theme: null,
  };
}

/** The store's first owner; needs no permission since it can only ever make the first one. */
export async function createOwner(ctx: DomainContext, raw: NewAccount): Promise<SessionUser> {
  const account = validateInput(accountInput, raw);
  const ownerExists = () => new DomainError(DomainErrorCode.OWNER_EXISTS, 'An owner account already exists');
  if (await hasOwner(ctx)) throw ownerExists();
  try {
    return await insertUser(ctx, {
      account,
      role: 'owner',
      maxDiscountBps: OWNER_DISCOUNT_BPS,
      action: 'auth.owner_created',
      actorId: null,
      extraSteps: [setupStepUpsert(ctx, 'recovery')],
    });
  } catch (failure) {
    // Step 0 is the guarded insert: it found an owner made since the check above.
    if (failure instanceof GuardFailedError && failure.stepIndex === 0) throw ownerExists();
    throw failure;
  }
}

export async function createCashier(ctx: DomainContext, actor: SessionUser, raw: NewCashier): Promise<SessionUser> {
  assertPermission(actor, 'manage_users');
  const { maxDiscountBps, ...account } = validateInput(cashierInput, raw);
  return insertUser(ctx, { account, role: 'cashier', maxDiscountBps, action: 'users.cashier_created', actorId: actor.id });
}
