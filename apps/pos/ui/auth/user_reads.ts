// Reads of the store's user accounts for the users page and the services that change them.
// Answers never carry the password or PIN hashes.
import { and, eq, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../data';
import { users } from '../data/schema';
import { toSessionUser, type SessionUser, type UserRow } from '../kit/store/session_user';

export interface UserListEntry extends SessionUser {
  isActive: boolean;
  /** Epoch ms of the last sign-in, or null when never. */
  lastLoginAt: number | null;
}

export function toUserListEntry(row: UserRow): UserListEntry {
  return { ...toSessionUser(row), isActive: row.isActive, lastLoginAt: row.lastLoginAt };
}

/** The live row of one user of this store, hashes included: for the services only. */
export async function readLiveUser(ctx: DomainContext, userId: string): Promise<UserRow | undefined> {
  return ctx.db
    .select()
    .from(users)
    .where(and(eq(users.id, userId), eq(users.storeId, ctx.storeId), isNull(users.deletedAt)))
    .get();
}

export async function requireLiveUser(ctx: DomainContext, userId: string): Promise<UserRow> {
  const row = await readLiveUser(ctx, userId);
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'User not found');
  return row;
}

/** One live user of this store, or null. */
export async function getUser(ctx: DomainContext, userId: string): Promise<UserListEntry | null> {
  const row = await readLiveUser(ctx, userId);
  return row === undefined ? null : toUserListEntry(row);
}

const collator = new Intl.Collator();

/** The store's live users, owners first, then cashiers, each group by name. */
export async function listUsers(ctx: DomainContext, options: { includeInactive: boolean }): Promise<UserListEntry[]> {
  const live = and(eq(users.storeId, ctx.storeId), isNull(users.deletedAt));
  const rows = await ctx.db
    .select()
    .from(users)
    .where(options.includeInactive ? live : and(live, eq(users.isActive, true)))
    .all();
  const rank = (row: UserRow) => (row.role === 'owner' ? 0 : 1);
  return rows.sort((a, b) => rank(a) - rank(b) || collator.compare(a.name, b.name)).map(toUserListEntry);
}
