// The live salts (generic names) of every product of the store, by product id, in one read: the
// tax rule book and the PCT-code classifier both look at a product's salts.
import { and, eq, isNull } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { generics, productGenerics } from '../data/schema';

export async function readSaltsByProduct(ctx: DomainContext): Promise<Map<string, string[]>> {
  const rows = await ctx.db
    .select({ productId: productGenerics.productId, name: generics.name })
    .from(productGenerics)
    .innerJoin(generics, and(eq(generics.id, productGenerics.genericId), isNull(generics.deletedAt)))
    .where(and(eq(productGenerics.storeId, ctx.storeId), isNull(productGenerics.deletedAt)))
    .all();
  const salts = new Map<string, string[]>();
  for (const row of rows) {
    const names = salts.get(row.productId);
    if (names === undefined) salts.set(row.productId, [row.name]);
    else names.push(row.name);
  }
  return salts;
}
