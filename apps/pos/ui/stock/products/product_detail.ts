// What the product dialog shows of one product, and the strengths already typed in the store
// (the strength field offers them).
import { and, asc, eq, isNull, ne, sql } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { generics, manufacturers, productBarcodes, productGenerics, products } from '../../data/schema';
import type { ProductBarcode } from './barcodes';
import { getProduct, type Product } from './product_reads';
import { productInUse, unitsInUse } from './product_use';
import { liveUnits, type ProductUnit } from './unit_reads';

export interface ProductDetail {
  product: Product;
  /** "" when the product has no manufacturer. */
  manufacturerName: string;
  /** Live units, oldest first. */
  units: ProductUnit[];
  barcodes: ProductBarcode[];
  generics: { genericId: string; strength: string; name: string }[];
  /** Ids of the units that bills, batches or sales count in. */
  unitsInUse: string[];
  inUse: boolean;
}

async function manufacturerName(ctx: DomainContext, id: string | null): Promise<string> {
  if (id === null) return '';
  const row = await ctx.db
    .select({ name: manufacturers.name })
    .from(manufacturers)
    .where(and(eq(manufacturers.id, id), eq(manufacturers.storeId, ctx.storeId)))
    .get();
  return row?.name ?? '';
}

export async function productDetail(ctx: DomainContext, id: string): Promise<ProductDetail> {
  const product = await getProduct(ctx, id);
  const ofProduct = <T extends typeof productBarcodes | typeof productGenerics>(table: T) =>
    and(eq(table.productId, product.id), eq(table.storeId, ctx.storeId), isNull(table.deletedAt));
  const [maker, units, barcodes, links, inUse] = await Promise.all([
    manufacturerName(ctx, product.manufacturerId),
    liveUnits(ctx, product.id),
    ctx.db.select().from(productBarcodes).where(ofProduct(productBarcodes)).orderBy(asc(productBarcodes.createdAt)).all(),
    ctx.db
      .select({ genericId: productGenerics.genericId, strength: productGenerics.strength, name: generics.name })
      .from(productGenerics)
      .innerJoin(generics, eq(generics.id, productGenerics.genericId))
      .where(ofProduct(productGenerics))
      .orderBy(asc(productGenerics.createdAt))
      .all(),
    productInUse(ctx, product.id),
  ]);
  const used = await unitsInUse(
    ctx,
    product.id,
    units.map((unit) => unit.id),
  );
  return {
    product,
    manufacturerName: maker,
    units,
    barcodes,
    generics: links,
    unitsInUse: units.filter((unit) => used.has(unit.id)).map((unit) => unit.id),
    inUse,
  };
}

/** The distinct trimmed, non-empty strengths of the store's live products, sorted. */
export async function listStrengths(ctx: DomainContext): Promise<string[]> {
  const trimmed = sql<string>`trim(${products.strength})`;
  const rows = await ctx.db
    .selectDistinct({ strength: trimmed })
    .from(products)
    .where(and(eq(products.storeId, ctx.storeId), isNull(products.deletedAt), ne(trimmed, '')))
    .orderBy(asc(trimmed))
    .all();
  return rows.map((row) => row.strength);
}
