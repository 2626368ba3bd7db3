// Whether a sale's discount needs the owner, and who approved it. The cashier's limit is read
// from the users row at the moment of the sale, not taken from the session: an owner who has
// just lowered it must not be outrun by a cashier who signed in earlier.
import { and, eq } from 'drizzle-orm';

import { hasPermission, type DomainContext } from '../data';
import { users } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { withinDiscountLimit } from './discounts';
import { verifyOwnerApprover } from './owner_approver';
import type { Quote } from './quote';

/**
 * The user's discount limit in basis points as stored now; the session's when the row cannot be
 * read (gone, or the read failed: the sale's own plan then decides whether the store is there).
 */
async function currentDiscountLimit(ctx: DomainContext, user: SessionUser): Promise<number> {
  try {
    const row = await ctx.db
      .select({ maxDiscountBps: users.maxDiscountBps })
      .from(users)
      .where(and(eq(users.id, user.id), eq(users.storeId, ctx.storeId)))
      .get();
    return row?.maxDiscountBps ?? user.maxDiscountBps;
  } catch {
    return user.maxDiscountBps;
  }
}

/**
 * The approving owner's id when the quote's discount is above the user's limit (APPROVAL_REQUIRED
 * without a valid one), else null: an approver nobody needed is not recorded.
 */
export async function discountApprovedBy(
  ctx: DomainContext,
  user: SessionUser,
  quote: Quote,
  approver: SessionUser | null,
): Promise<string | null> {
  if (hasPermission(user, 'give_discount_over_limit')) return null;
  // No discount is within any limit; the row need not be read.
  if (quote.staffDiscount <= 0) return null;
  if (withinDiscountLimit(quote, await currentDiscountLimit(ctx, user))) return null;
  return (await verifyOwnerApprover(ctx, approver)).id;
}
