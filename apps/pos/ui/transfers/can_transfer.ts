// Who may send and receive transfers: an owner, or a user the owner allowed. The flag is read
// again from the database for anyone but an owner, so a right taken away stops at once.
import { and, eq } from 'drizzle-orm';

import { DomainError, DomainErrorCode, hasPermission, type DomainContext } from '../data';
import { users } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';

const FORBIDDEN_TEXT = 'You do not have permission to do this';

export async function assertCanTransfer(ctx: DomainContext, user: SessionUser): Promise<void> {
  const refuse = () => new DomainError(DomainErrorCode.FORBIDDEN, FORBIDDEN_TEXT, { permission: 'manage_transfers' });
  if (!hasPermission(user, 'manage_transfers')) throw refuse();
  if (user.role === 'owner') return;
  const row = await ctx.db
    .select({ canTransfers: users.canTransfers })
    .from(users)
    .where(and(eq(users.id, user.id), eq(users.storeId, ctx.storeId)))
    .get();
  if (row?.canTransfers !== true) throw refuse();
}
