// Reads of product units: one live unit of the store, or a product's live units oldest first.
import { and, asc, eq, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { productUnits } from '../../data/schema';

export type ProductUnit = typeof productUnits.$inferSelect;

/** The live unit of this store, or null. */
export async function findUnit(ctx: DomainContext, unitId: string): Promise<ProductUnit | null> {
  const row = await ctx.db
    .select()
    .from(productUnits)
    .where(and(eq(productUnits.id, unitId), eq(productUnits.storeId, ctx.storeId), isNull(productUnits.deletedAt)))
    .get();
  return row ?? null;
}

/** The live unit of this store, else NOT_FOUND "Unit not found". */
export async function getUnit(ctx: DomainContext, unitId: string): Promise<ProductUnit> {
  const unit = await findUnit(ctx, unitId);
  if (unit === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Unit not found');
  return unit;
}

/** The product's live units, oldest first. */
export async function liveUnits(ctx: DomainContext, productId: string): Promise<ProductUnit[]> {
  return ctx.db
    .select()
    .from(productUnits)
    .where(and(eq(productUnits.productId, productId), eq(productUnits.storeId, ctx.storeId), isNull(productUnits.deletedAt)))
    .orderBy(asc(productUnits.createdAt), asc(productUnits.id))
    .all();
}
