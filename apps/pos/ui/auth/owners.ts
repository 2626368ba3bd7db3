// Reads of the store's owner accounts that sign-in, approval, resets and setup share.
import { and, asc, eq, isNull } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { users } from '../data/schema';
import type { UserRow } from '../kit/store/session_user';

/** Active, live owners, oldest first: the order in which an owner PIN is tried. */
export function readActiveOwners(ctx: DomainContext): Promise<UserRow[]> {
  return ctx.db
    .select()
    .from(users)
    .where(and(eq(users.storeId, ctx.storeId), eq(users.role, 'owner'), eq(users.isActive, true), isNull(users.deletedAt)))
    .orderBy(asc(users.createdAt))
    .all();
}

/** Whether a live owner row exists, active or not. */
export async function hasOwner(ctx: DomainContext): Promise<boolean> {
  const row = await ctx.db
    .select({ id: users.id })
    .from(users)
    .where(and(eq(users.storeId, ctx.storeId), eq(users.role, 'owner'), isNull(users.deletedAt)))
    .get();
  return row !== undefined;
}
