// Reads of single stock movements: how a retried write finds out whether its first try was saved.
import { and, eq } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { stockMovements } from '../data/schema';

export type StockMovement = typeof stockMovements.$inferSelect;

/** The store's movement with that id, or null. */
export async function getMovement(ctx: DomainContext, id: string): Promise<StockMovement | null> {
  const row = await ctx.db
    .select()
    .from(stockMovements)
    .where(and(eq(stockMovements.id, id), eq(stockMovements.storeId, ctx.storeId)))
    .get();
  return row ?? null;
}
