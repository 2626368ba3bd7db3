// A user's open shift, which every document that moves cash records: the selling screen's sales
// and returns, and the back office's cash expenses.
import { and, eq, isNull } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { shifts } from '../../data/schema';

/** A `shifts` row as stored. */
export type Shift = typeof shifts.$inferSelect;

/** The user's live shift of this store that is not closed yet, or null. */
export async function findOpenShift(ctx: DomainContext, userId: string): Promise<Shift | null> {
  const row = await ctx.db
    .select()
    .from(shifts)
    .where(and(eq(shifts.storeId, ctx.storeId), eq(shifts.userId, userId), isNull(shifts.closedAt), isNull(shifts.deletedAt)))
    .get();
  return row ?? null;
}
