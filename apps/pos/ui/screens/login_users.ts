// Who the sign-in screen offers: the store's active users (no owners on a counter, only its
// cashier on an assigned counter), the last user first, and the name search of long lists.
import { and, asc, eq, isNull } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { users } from '../data/schema';
import { toSessionUser, type SessionUser } from '../kit/store/session_user';
import { readThisDevice } from '../devices';

/** From this many users on, the screen shows the name search. */
export const LOGIN_SEARCH_FROM = 9;

export interface LoginUsers {
  users: SessionUser[];
  /** This counter serves one cashier only. */
  assigned: boolean;
}

export async function loadLoginUsers(ctx: DomainContext, onCounter: boolean): Promise<LoginUsers> {
  const rows = await ctx.db
    .select()
    .from(users)
    .where(and(eq(users.storeId, ctx.storeId), eq(users.isActive, true), isNull(users.deletedAt)))
    .orderBy(asc(users.role), asc(users.name))
    .all();
  let list = rows.map(toSessionUser);
  if (!onCounter) return { users: list, assigned: false };
  list = list.filter((user) => user.role !== 'owner');
  const device = await readThisDevice(ctx);
  const assignedId = device?.assignedUserId ?? null;
  if (assignedId === null) return { users: list, assigned: false };
  return { users: list.filter((user) => user.id === assignedId), assigned: true };
}

/** The last user first, then owners before cashiers, then by name. */
export function orderLoginUsers(list: readonly SessionUser[], lastUserId: string | null): SessionUser[] {
  const rank = (user: SessionUser) => (user.id === lastUserId ? 0 : user.role === 'owner' ? 1 : 2);
  return [...list].sort((a, b) => rank(a) - rank(b) || a.name.localeCompare(b.name));
}

/** Every word of the query must be in "name username", all lower case. */
export function matchLoginUsers(list: readonly SessionUser[], query: string): SessionUser[] {
  const words = query.trim().toLowerCase().split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return [...list];
  return list.filter((user) => {
    const text = `${user.name} ${user.username}`.toLowerCase();
    return words.every((word) => text.includes(word));
  });
}

/** The first letters of the first two words of the name, upper-cased. */
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((word) => word.charAt(0))
    .join('')
    .toUpperCase();
}
