// The users page's data: every live account, inactive ones included, and the live-sales
// viewers, read together and again whenever the data version changes or the page asks.
import type { DomainContext } from '../../data';
import { useLiveRead } from '../../kit/store/use_live_read';
import { listLiveSalesViewers } from '../live_sales_viewers';
import { listUsers, type UserListEntry } from '../../auth';

export interface UsersList {
  users: UserListEntry[];
  viewers: string[];
}

async function readUsersList(ctx: DomainContext): Promise<UsersList> {
  const [users, viewers] = await Promise.all([listUsers(ctx, { includeInactive: true }), listLiveSalesViewers(ctx)]);
  return { users, viewers };
}

export function useUsersList(ctx: DomainContext | null): { list: UsersList | null; loadError: string | null; reload(): void } {
  const { value, loadError, reload } = useLiveRead(ctx, readUsersList);
  return { list: value, loadError, reload };
}
