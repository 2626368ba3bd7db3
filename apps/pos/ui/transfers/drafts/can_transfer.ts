// Who may work with transfers: an owner, or a user the owner allowed. The session's flag may be
// older than the owner's last change, so for anyone but an owner the users row is read again.
import { and, eq } from 'drizzle-orm';

import { DomainError, DomainErrorCode, hasPermission, type DomainContext } from '../../data';
import { users } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';

function forbidden(): DomainError {
  return new DomainError(DomainErrorCode.FORBIDDEN, 'You do not have permission to do this', { permission: 'manage_transfers' });
}

export async function assertCanTransfer(ctx: DomainContext, user: SessionUser): Promise<void> {
  if (user.role === 'owner') return;
  if (!hasPermission(user, 'manage_transfers')) throw forbidden();
  const row = await ctx.db
    .select({ canTransfers: users.canTransfers })
    .from(users)
    .where(and(eq(users.id, user.id), eq(users.storeId, ctx.storeId)))
    .get();
  if (row?.canTransfers !== true) throw forbidden();
}
