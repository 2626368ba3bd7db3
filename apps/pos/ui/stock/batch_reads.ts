// Reads of the store's batches and their balances. A batch that never had a movement has no
// balance row yet; it holds 0.
import { and, asc, eq, getTableColumns, isNull, sql } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../data';
import { batchBalances, batches } from '../data/schema';

export type Batch = typeof batches.$inferSelect;

export interface BatchWithStock extends Batch {
  qtyOnHand: number;
}

/** The live batch of this store, else NOT_FOUND "Batch not found". */
export async function getBatch(ctx: DomainContext, id: string): Promise<Batch> {
  const row = await ctx.db
    .select()
    .from(batches)
    .where(and(eq(batches.id, id), eq(batches.storeId, ctx.storeId), isNull(batches.deletedAt)))
    .get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Batch not found');
  return row;
}

export async function batchQtyOnHand(ctx: DomainContext, batchId: string): Promise<number> {
  const row = await ctx.db
    .select({ qty: batchBalances.qtyOnHand })
    .from(batchBalances)
    .where(eq(batchBalances.batchId, batchId))
    .get();
  return row?.qty ?? 0;
}

/** The product's live batches of this store with their stock, earliest expiry first. */
export async function productBatches(ctx: DomainContext, productId: string): Promise<BatchWithStock[]> {
  return ctx.db
    .select({ ...getTableColumns(batches), qtyOnHand: sql<number>`coalesce(${batchBalances.qtyOnHand}, 0)` })
    .from(batches)
    .leftJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .where(and(eq(batches.storeId, ctx.storeId), eq(batches.productId, productId), isNull(batches.deletedAt)))
    .orderBy(asc(batches.expiry), asc(batches.id));
}
