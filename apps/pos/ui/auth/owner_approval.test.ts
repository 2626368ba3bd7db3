// The approval grace as pure rules: who is let through without the dialog, and for how long.
import { describe, expect, it } from 'vitest';

import { APPROVAL_GRACE_MS, graceAfterApproval, graceCovers, graceForUser, isApprovalCancelled, ApprovalCancelledError } from './owner_approval';

const owner = { id: 'o-1', role: 'owner' as const };
const otherOwner = { id: 'o-2', role: 'owner' as const };
const cashier = { id: 'c-1', role: 'cashier' as const };
const T = 1_000_000;
const grace = { ownerId: 'o-1', until: T + APPROVAL_GRACE_MS };

describe('approval grace', () => {
  it.each([
    ['own grace, ordinary action', grace, owner, 'catalog.product_updated', T + 1, true],
    ['just before the end', grace, owner, 'catalog.product_updated', T + APPROVAL_GRACE_MS - 1, true],
    ['expired', grace, owner, 'catalog.product_updated', T + APPROVAL_GRACE_MS, false],
    ['another owner signed in', grace, otherOwner, 'catalog.product_updated', T + 1, false],
    ['a cashier signed in', { ownerId: 'c-1', until: T + APPROVAL_GRACE_MS }, cashier, 'sales.return', T + 1, false],
    ['nobody signed in', grace, null, 'catalog.product_updated', T + 1, false],
    ['no grace', null, owner, 'catalog.product_updated', T + 1, false],
    ['backup.restore', grace, owner, 'backup.restore', T + 1, false],
    ['users.reset_password', grace, owner, 'users.reset_password', T + 1, false],
    ['fiscal.token_saved', grace, owner, 'fiscal.token_saved', T + 1, false],
    ['fiscal.disabled', grace, owner, 'fiscal.disabled', T + 1, false],
    ['system.clock_confirmed', grace, owner, 'system.clock_confirmed', T + 1, false],
  ] as const)('%s', (_name, current, session, action, now, skipped) => {
    expect(graceCovers(current, session, action, now)).toBe(skipped);
  });

  it('starts only when the signed-in owner approves himself, and is never extended by use', () => {
    expect(graceAfterApproval(null, owner, owner, T)).toEqual({ ownerId: 'o-1', until: T + APPROVAL_GRACE_MS });
    expect(graceAfterApproval(null, owner, otherOwner, T)).toBeNull();
    expect(graceAfterApproval(null, cashier, owner, T)).toBeNull();
    // A skipped request runs no approval, so nothing moves `until`; a new PIN approval does.
    expect(graceAfterApproval(grace, owner, owner, T + 10)).toEqual({ ownerId: 'o-1', until: T + 10 + APPROVAL_GRACE_MS });
  });

  it('ends when another user signs in', () => {
    expect(graceForUser(grace, 'o-1')).toBe(grace);
    expect(graceForUser(grace, 'o-2')).toBeNull();
    expect(graceForUser(grace, null)).toBeNull();
  });

  it('recognises a cancelled approval', () => {
    const cancelled = new ApprovalCancelledError();
    expect(cancelled).toMatchObject({ name: 'ApprovalCancelledError', message: 'cancelled' });
    expect(isApprovalCancelled(cancelled)).toBe(true);
    expect(isApprovalCancelled(new Error('cancelled'))).toBe(true);
    expect(isApprovalCancelled(new Error('Wrong owner PIN'))).toBe(false);
  });
});
