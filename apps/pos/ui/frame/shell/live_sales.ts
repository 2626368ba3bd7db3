// Who may open the live-sales screen: an owner always, a cashier only when the owner listed
// them. The shell reads it again whenever the address or the session changes.
import type { DomainContext } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { listLiveSalesViewers } from '../../users';

export async function canViewLiveSales(ctx: DomainContext, user: Pick<SessionUser, 'id' | 'role'>): Promise<boolean> {
  if (user.role === 'owner') return true;
  return (await listLiveSalesViewers(ctx)).includes(user.id);
}
