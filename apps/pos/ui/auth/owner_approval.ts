// Owner approval: the owner types the owner PIN so that an action runs with the owner's
// consent. The service checks the PIN against every active owner; the pure grace rules decide
// when a signed-in owner who just approved himself is not asked again.
import { z } from 'zod';

import { auditStep, DomainError, DomainErrorCode, runPlan, validateInput, type DomainContext } from '../data';
import { readActiveOwners } from './owners';
import { pinRule } from './input_rules';
import { toSessionUser, type SessionUser } from '../kit/store/session_user';

export const APPROVAL_GRACE_MS = 300_000;

/** Actions that always ask for the PIN, grace or not. */
export const NEVER_SKIP_APPROVAL: ReadonlySet<string> = new Set([
  'backup.restore',
  'users.reset_password',
  'fiscal.token_saved',
  'fiscal.disabled',
  'system.clock_confirmed',
]);

export interface ApprovalGrace {
  ownerId: string;
  until: number;
}

/** True when the request can be answered with the signed-in owner without asking. */
export function graceCovers(
  grace: ApprovalGrace | null,
  session: Pick<SessionUser, 'id' | 'role'> | null,
  action: string,
  now: number,
): boolean {
  return (
    grace !== null &&
    session !== null &&
    session.role === 'owner' &&
    grace.ownerId === session.id &&
    now < grace.until &&
    !NEVER_SKIP_APPROVAL.has(action)
  );
}

/** The grace after a successful approval: only an owner approving himself starts one. */
export function graceAfterApproval(
  current: ApprovalGrace | null,
  session: Pick<SessionUser, 'id' | 'role'> | null,
  approver: Pick<SessionUser, 'id'>,
  now: number,
): ApprovalGrace | null {
  if (session !== null && session.role === 'owner' && approver.id === session.id) {
    return { ownerId: session.id, until: now + APPROVAL_GRACE_MS };
  }
  return current;
}

/** The grace that survives a change of the signed-in user: none. */
export function graceForUser(grace: ApprovalGrace | null, sessionId: string | null): ApprovalGrace | null {
  return grace !== null && grace.ownerId === sessionId ? grace : null;
}

export class ApprovalCancelledError extends Error {
  constructor() {
    super('cancelled');
    this.name = 'ApprovalCancelledError';
  }
}

export function isApprovalCancelled(error: unknown): boolean {
  return error instanceof ApprovalCancelledError || (error instanceof Error && error.message === 'cancelled');
}

export interface ApprovalRequest {
  pin: string;
  action: string;
  /** The signed-in user's id, "unknown" when nobody is signed in. */
  requestedBy: string;
  details?: Record<string, unknown>;
}

const approvalPin = z.object({ pin: pinRule });

export async function approveWithOwnerPin(ctx: DomainContext, request: ApprovalRequest): Promise<SessionUser> {
  const { pin } = validateInput(approvalPin, { pin: request.pin });
  const key = `owner-approval:${request.requestedBy}`;
  ctx.limiter.assertAllowed(key);
  for (const owner of await readActiveOwners(ctx)) {
    if (!(await ctx.hasher.verify(owner.pinHash, pin))) continue;
    ctx.limiter.recordSuccess(key);
    await runPlan(ctx.driver, [
      auditStep(ctx, {
        userId: request.requestedBy,
        approvedBy: owner.id,
        action: 'auth.owner_approval',
        details: { approvedAction: request.action, ...request.details },
      }),
    ]);
    return toSessionUser(owner);
  }
  ctx.limiter.recordFailure(key);
  await runPlan(ctx.driver, [
    auditStep(ctx, { userId: request.requestedBy, action: 'auth.owner_approval_failed', details: { approvedAction: request.action } }),
  ]);
  throw new DomainError(DomainErrorCode.INVALID_CREDENTIALS, 'Wrong owner PIN');
}
