// The live salts (generic names) of the store's products, by product id: the tax rule book and
// the PCT-code classifier both look at a product's salts. The whole store in one read, or only
// the products asked for.
import { and, eq, inArray, isNull } from 'drizzle-orm';

import { idChunks, type DomainContext } from '../data';
import { generics, productGenerics } from '../data/schema';

export async function readSaltsByProduct(ctx: DomainContext, productIds?: readonly string[]): Promise<Map<string, string[]>> {
  const read = (only: readonly string[] | null) =>
    ctx.db
      .select({ productId: productGenerics.productId, name: generics.name })
      .from(productGenerics)
      .innerJoin(generics, and(eq(generics.id, productGenerics.genericId), isNull(generics.deletedAt)))
      .where(
        and(
          eq(productGenerics.storeId, ctx.storeId),
          isNull(productGenerics.deletedAt),
          only === null ? undefined : inArray(productGenerics.productId, [...only]),
        ),
      )
      .all();
  const rows = productIds === undefined ? await read(null) : (await Promise.all(idChunks(productIds).map(read))).flat();
  const salts = new Map<string, string[]>();
  for (const row of rows) {
    const names = salts.get(row.productId);
    if (names === undefined) salts.set(row.productId, [row.name]);
    else names.push(row.name);
  }
  return salts;
}
