// Reads of cashier shifts: a user's open shift, and the list of shifts with their cashiers'
// names. Shared by the shift gate, the shift services and every cash-moving document that
// records the shift it was made in. Whether the store uses shifts at all is a store setting
// (usesShifts, with the store settings in the kit), which the back office reads too.
import { and, desc, eq, isNull, sql } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { shifts, users } from '../../data/schema';

/** A `shifts` row as stored. */
export type Shift = typeof shifts.$inferSelect;

export interface ShiftListEntry extends Shift {
  /** The cashier's name, empty when the user row is missing. */
  userName: string;
}

export interface ListShiftsOptions {
  userId?: string;
  openOnly?: boolean;
  limit?: number;
}

/** The user's live shift of this store that is not closed yet, or null. */
export { findOpenShift } from '../../kit/store/open_shift';

/** The store's live shifts, newest opened first, optionally of one user and only open ones. */
export async function listShifts(ctx: DomainContext, options: ListShiftsOptions = {}): Promise<ShiftListEntry[]> {
  const conditions = [eq(shifts.storeId, ctx.storeId), isNull(shifts.deletedAt)];
  if (options.userId !== undefined) conditions.push(eq(shifts.userId, options.userId));
  if (options.openOnly === true) conditions.push(isNull(shifts.closedAt));
  const rows = await ctx.db
    .select({ shift: shifts, userName: sql<string>`coalesce(${users.name}, '')` })
    .from(shifts)
    .leftJoin(users, eq(users.id, shifts.userId))
    .where(and(...conditions))
    .orderBy(desc(shifts.openedAt), desc(shifts.id))
    .limit(options.limit ?? 50)
    .all();
  return rows.map((row) => ({ ...row.shift, userName: row.userName }));
}
