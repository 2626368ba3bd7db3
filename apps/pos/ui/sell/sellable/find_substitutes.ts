// What to offer when a product is out of stock: products with exactly the same salts (an extra
// or a missing salt is a different medicine), in stock, the same strength first, then the
// cheaper by the base unit.
import { and, eq, inArray, isNull, ne } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { productGenerics } from '../../data/schema';
import { sellableProducts, type SellableProduct } from './sellable_products';

export interface Substitute {
  product: SellableProduct;
  sameStrength: boolean;
}

interface Salt {
  genericId: string;
  strength: string;
}

/** The salts as a comparable key: sorted generic ids, each repeat counted. */
const saltKey = (salts: readonly Salt[]) => salts.map((s) => s.genericId).sort().join('\n');
const strengthKey = (salts: readonly Salt[]) =>
  salts.map((s) => `${s.genericId}:${s.strength.trim().toLowerCase()}`).sort().join('\n');

const basePrice = (product: SellableProduct) => product.units.find((unit) => unit.isBase)?.price ?? null;

function compareSubstitutes(a: Substitute, b: Substitute): number {
  if (a.sameStrength !== b.sameStrength) return a.sameStrength ? -1 : 1;
  const pa = basePrice(a.product);
  const pb = basePrice(b.product);
  if (pa !== pb) {
    if (pa === null) return 1;
    if (pb === null) return -1;
    return pa - pb;
  }
  return a.product.name.localeCompare(b.product.name);
}

export async function findSubstitutes(ctx: DomainContext, productId: string, limit = 6): Promise<Substitute[]> {
  const live = and(eq(productGenerics.storeId, ctx.storeId), isNull(productGenerics.deletedAt));
  const own = await ctx.db
    .select({ genericId: productGenerics.genericId, strength: productGenerics.strength })
    .from(productGenerics)
    .where(and(live, eq(productGenerics.productId, productId)));
  if (own.length === 0) return [];

  const sharing = ctx.db
    .select({ productId: productGenerics.productId })
    .from(productGenerics)
    .where(and(live, inArray(productGenerics.genericId, [...new Set(own.map((s) => s.genericId))])));
  const rows = await ctx.db
    .select({ productId: productGenerics.productId, genericId: productGenerics.genericId, strength: productGenerics.strength })
    .from(productGenerics)
    .where(and(live, ne(productGenerics.productId, productId), inArray(productGenerics.productId, sharing)));

  const saltsOf = new Map<string, Salt[]>();
  for (const { productId: id, ...salt } of rows) saltsOf.set(id, [...(saltsOf.get(id) ?? []), salt]);
  const wantSalts = saltKey(own);
  const wantStrength = strengthKey(own);
  const sameStrength = new Map<string, boolean>();
  for (const [id, salts] of saltsOf) {
    if (saltKey(salts) === wantSalts) sameStrength.set(id, strengthKey(salts) === wantStrength);
  }

  const records = await sellableProducts(ctx, [...sameStrength.keys()]);
  return records
    .filter((product) => product.qtyOnHand > 0)
    .map((product) => ({ product, sameStrength: sameStrength.get(product.productId) ?? false }))
    .sort(compareSubstitutes)
    .slice(0, limit);
}
