// Resetting a forgotten owner password and PIN, with the recovery code written down at setup
// or with a one-time reset code from the maker for this PC. Wrong codes are counted like wrong
// PINs; a maker code works once, which the audit log proves across reloads.
import { and, eq } from 'drizzle-orm';
import { z } from 'zod';

import {
  auditStep,
  DomainError,
  DomainErrorCode,
  nativeCommands,
  queryStep,
  runPlan,
  toServiceError,
  validateInput,
  type DomainContext,
} from '../data';
import { auditLog, users } from '../data/schema';
import { readActiveOwners } from './owners';
import { makerCodeRule, newPasswordRule, pinRule, recoveryCodeRule } from './input_rules';
import { toSessionUser, type SessionUser } from '../kit/store/session_user';

export interface RecoveryCodeVerifier {
  verify(code: string): Promise<boolean>;
}

export interface ResetCodeVerifier {
  verify(code: string): Promise<{ nonce: string }>;
}

export const recoveryCodeVerifier: RecoveryCodeVerifier = {
  verify: (code) => nativeCommands.verifyRecoveryCode(code),
};

export const resetCodeVerifier: ResetCodeVerifier = {
  verify: (code) => nativeCommands.verifyResetCode(code),
};

export interface OwnerResetInput {
  code: string;
  password: string;
  pin: string;
}

const recoveryInput = z.object({ code: recoveryCodeRule, password: newPasswordRule, pin: pinRule });
const makerInput = z.object({ code: makerCodeRule, password: newPasswordRule, pin: pinRule });

async function callVerifier<T>(reply: Promise<T>): Promise<T> {
  try {
    return await reply;
  } catch (failure) {
    throw toServiceError(failure);
  }
}

async function oldestOwner(ctx: DomainContext) {
  const [owner] = await readActiveOwners(ctx);
  if (owner === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'No owner account exists');
  return owner;
}

/** Both hashes, then one plan: the owner's new secrets with the reset's audit row. */
async function setOwnerSecrets(
  ctx: DomainContext,
  input: { password: string; pin: string },
  audit: { action: string; entity: string; entityId?: string },
): Promise<SessionUser> {
  const owner = await oldestOwner(ctx);
  const [passwordHash, pinHash] = await Promise.all([ctx.hasher.hash(input.password), ctx.hasher.hash(input.pin)]);
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.update(users).set({ passwordHash, pinHash, updatedAt: ctx.clock.now() }).where(eq(users.id, owner.id)),
      1,
    ),
    auditStep(ctx, { userId: owner.id, action: audit.action, entity: audit.entity, entityId: audit.entityId ?? owner.id }),
  ]);
  return toSessionUser(owner);
}

export async function resetOwnerWithRecoveryCode(
  ctx: DomainContext,
  verifier: RecoveryCodeVerifier,
  raw: OwnerResetInput,
): Promise<SessionUser> {
  const input = validateInput(recoveryInput, raw);
  ctx.limiter.assertAllowed('recovery');
  // A failure of the command itself is no wrong code: it passes on uncounted.
  const matches = await callVerifier(verifier.verify(input.code));
  if (!matches) {
    ctx.limiter.recordFailure('recovery');
    await runPlan(ctx.driver, [auditStep(ctx, { userId: null, action: 'auth.owner_recovery_failed' })]);
    throw new DomainError(DomainErrorCode.INVALID_CREDENTIALS, 'Recovery code is incorrect');
  }
  ctx.limiter.recordSuccess('recovery');
  return setOwnerSecrets(ctx, input, { action: 'auth.owner_recovery_reset', entity: 'users' });
}

export async function resetOwnerWithMakerCode(
  ctx: DomainContext,
  verifier: ResetCodeVerifier,
  raw: OwnerResetInput,
): Promise<SessionUser> {
  const input = validateInput(makerInput, raw);
  ctx.limiter.assertAllowed('vendor_reset');
  let nonce: string;
  try {
    ({ nonce } = await callVerifier(verifier.verify(input.code)));
  } catch (refusal) {
    ctx.limiter.recordFailure('vendor_reset');
    await runPlan(ctx.driver, [auditStep(ctx, { userId: null, action: 'auth.owner_vendor_reset_failed' })]);
    throw refusal;
  }
  const used = await ctx.db
    .select({ id: auditLog.id })
    .from(auditLog)
    .where(and(eq(auditLog.action, 'auth.owner_vendor_reset'), eq(auditLog.entityId, nonce)))
    .get();
  if (used !== undefined) {
    throw new DomainError(DomainErrorCode.INVALID_CREDENTIALS, 'This reset code has already been used. Ask Kelvo for a new one.');
  }
  ctx.limiter.recordSuccess('vendor_reset');
  return setOwnerSecrets(ctx, input, { action: 'auth.owner_vendor_reset', entity: 'reset_code', entityId: nonce });
}
