// The owner who approves a discount above a cashier's limit. The approver comes from the PIN
// prompt, but the account may have been retired or demoted since: the row is read again, so
// only an active, live owner of this store can stand behind the sale.
import { and, eq, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../data';
import { users } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';

const DISCOUNT_APPROVAL_MESSAGE = 'This discount needs the owner\u2019s approval';

/** The approver when it is an active owner of this store, else APPROVAL_REQUIRED. */
export async function verifyOwnerApprover(ctx: DomainContext, approver: SessionUser | null): Promise<SessionUser> {
  if (approver !== null && approver.role === 'owner') {
    const row = await ctx.db
      .select({ id: users.id })
      .from(users)
      .where(
        and(
          eq(users.id, approver.id),
          eq(users.storeId, ctx.storeId),
          eq(users.role, 'owner'),
          eq(users.isActive, true),
          isNull(users.deletedAt),
        ),
      )
      .get();
    if (row !== undefined) return approver;
  }
  throw new DomainError(DomainErrorCode.APPROVAL_REQUIRED, DISCOUNT_APPROVAL_MESSAGE);
}
