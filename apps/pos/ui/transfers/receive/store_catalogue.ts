// The reads matching and booking share: the store's live products with their maker, the owners
// of barcodes, and the units and batches of many products at once. Id lists are read in chunks
// so a large transfer stays within the statement's parameter limit.
import { and, asc, eq, inArray, isNull } from 'drizzle-orm';

import { idChunks, type DomainContext } from '../../data';
import { batchBalances, batches, manufacturers, productBarcodes, productUnits, products } from '../../data/schema';
import type { StoreBatch, StoreProduct, StoreUnit } from './line_proposal';

function pushTo<T>(map: Map<string, T[]>, key: string, value: T): void {
  const list = map.get(key);
  if (list === undefined) map.set(key, [value]);
  else list.push(value);
}

/** Live products of the store, by name then id, with their manufacturer's name ("" without one). */
export async function liveProducts(ctx: DomainContext, ids?: readonly string[]): Promise<StoreProduct[]> {
  const read = (where: ReturnType<typeof and>) =>
    ctx.db
      .select({
        id: products.id,
        name: products.name,
        strength: products.strength,
        masterId: products.masterId,
        manufacturerName: manufacturers.name,
      })
      .from(products)
      .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
      .where(where)
      .orderBy(asc(products.name), asc(products.id))
      .all();
  const live = and(eq(products.storeId, ctx.storeId), isNull(products.deletedAt));
  const rows = ids === undefined ? await read(live) : (await Promise.all(idChunks(ids).map((part) => read(and(live, inArray(products.id, part)))))).flat();
  return rows.map((r) => ({ ...r, manufacturerName: r.manufacturerName ?? '' }));
}

/** Product ids by barcode code, for live barcodes of live products. */
export async function barcodeOwners(ctx: DomainContext, codes: readonly string[]): Promise<Map<string, string[]>> {
  const owners = new Map<string, string[]>();
  for (const part of idChunks(codes)) {
    const rows = await ctx.db
      .select({ code: productBarcodes.code, productId: productBarcodes.productId })
      .from(productBarcodes)
      .innerJoin(products, and(eq(products.id, productBarcodes.productId), isNull(products.deletedAt)))
      .where(and(eq(productBarcodes.storeId, ctx.storeId), isNull(productBarcodes.deletedAt), inArray(productBarcodes.code, part)))
      .all();
    for (const row of rows) pushTo(owners, row.code, row.productId);
  }
  return owners;
}

/** Live units of the products, grouped by product. */
export async function unitsOfProducts(ctx: DomainContext, ids: readonly string[]): Promise<Map<string, StoreUnit[]>> {
  const byProduct = new Map<string, StoreUnit[]>();
  for (const part of idChunks(ids)) {
    const rows = await ctx.db
      .select({ id: productUnits.id, productId: productUnits.productId, name: productUnits.name, factor: productUnits.factor, isBase: productUnits.isBase })
      .from(productUnits)
      .where(and(eq(productUnits.storeId, ctx.storeId), isNull(productUnits.deletedAt), inArray(productUnits.productId, part)))
      .all();
    for (const row of rows) pushTo(byProduct, row.productId, row);
  }
  return byProduct;
}

/** Live batches of the products with their pack unit's factor, grouped by product. */
export async function batchesOfProducts(ctx: DomainContext, ids: readonly string[]): Promise<Map<string, StoreBatch[]>> {
  const byProduct = new Map<string, StoreBatch[]>();
  for (const part of idChunks(ids)) {
    const rows = await ctx.db
      .select({
        id: batches.id,
        productId: batches.productId,
        batchNo: batches.batchNo,
        expiry: batches.expiry,
        mrpPerPack: batches.mrpPerPack,
        unitCostBase: batches.unitCostBase,
        packFactor: productUnits.factor,
      })
      .from(batches)
      .innerJoin(productUnits, eq(productUnits.id, batches.packUnitId))
      .where(and(eq(batches.storeId, ctx.storeId), isNull(batches.deletedAt), inArray(batches.productId, part)))
      .orderBy(asc(batches.id))
      .all();
    for (const row of rows) pushTo(byProduct, row.productId, row);
  }
  return byProduct;
}

/** The codes among these that a live barcode row of the store holds (whatever its product). */
export async function takenCodes(ctx: DomainContext, codes: readonly string[]): Promise<Set<string>> {
  const taken = new Set<string>();
  for (const part of idChunks(codes)) {
    const rows = await ctx.db
      .select({ code: productBarcodes.code })
      .from(productBarcodes)
      .where(and(eq(productBarcodes.storeId, ctx.storeId), isNull(productBarcodes.deletedAt), inArray(productBarcodes.code, part)))
      .all();
    for (const row of rows) taken.add(row.code);
  }
  return taken;
}

/** The balances of these batches; a batch without a balance row holds 0. */
export async function balancesOf(ctx: DomainContext, batchIds: readonly string[]): Promise<Map<string, number>> {
  const balances = new Map<string, number>();
  for (const part of idChunks(batchIds)) {
    const rows = await ctx.db
      .select({ batchId: batchBalances.batchId, qty: batchBalances.qtyOnHand })
      .from(batchBalances)
      .where(inArray(batchBalances.batchId, part))
      .all();
    for (const row of rows) balances.set(row.batchId, row.qty);
  }
  return balances;
}
