// Reads of one store product. Every product operation and catalogue materialisation answers the
// product through these, so a screen always gets the row as the database holds it.
import { and, eq, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { products } from '../../data/schema';

export type Product = typeof products.$inferSelect;

/** The live product of this store, or null. */
export async function findProduct(ctx: DomainContext, id: string): Promise<Product | null> {
  const row = await ctx.db
    .select()
    .from(products)
    .where(and(eq(products.id, id), eq(products.storeId, ctx.storeId), isNull(products.deletedAt)))
    .get();
  return row ?? null;
}

/** The live product of this store, else NOT_FOUND "Product not found". */
export async function getProduct(ctx: DomainContext, id: string): Promise<Product> {
  const row = await findProduct(ctx, id);
  if (row === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Product not found');
  return row;
}
