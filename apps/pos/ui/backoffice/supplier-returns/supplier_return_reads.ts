// Reads of supplier returns: a saved return by its id, the batches that may go back to a
// supplier, and the one rule of which batches belong to a supplier, which the return's own check
// shares with that list.
import { and, asc, eq, exists, gt, isNull, or, sql, type SQL } from 'drizzle-orm';
import { alias } from 'drizzle-orm/sqlite-core';

import { type DomainContext } from '../../data';
import { batchBalances, batches, products, productUnits, purchaseLines, purchaseReturns, purchases } from '../../data/schema';

export type SupplierReturn = typeof purchaseReturns.$inferSelect;

/**
 * This store's return with that id, or null. Deleted rows count too: the lookup answers whether
 * an id is taken, which is how a retried return learns that it was already saved.
 */
export async function loadSupplierReturn(ctx: DomainContext, returnId: string): Promise<SupplierReturn | null> {
  const row = await ctx.db
    .select()
    .from(purchaseReturns)
    .where(and(eq(purchaseReturns.id, returnId), eq(purchaseReturns.storeId, ctx.storeId)))
    .get();
  return row ?? null;
}

/**
 * True for a batch (of the outer query's `batches`) that names the supplier, or that a posted bill
 * of that supplier received into through a live line: stock first brought in as opening stock
 * becomes that supplier's once one of its bills fed the same batch.
 */
export function batchOfSupplier(ctx: DomainContext, supplierId: string): SQL {
  const fedByPostedBill = ctx.db
    .select({ one: sql`1` })
    .from(purchaseLines)
    .innerJoin(purchases, eq(purchases.id, purchaseLines.purchaseId))
    .where(
      and(
        eq(purchaseLines.batchId, batches.id),
        eq(purchaseLines.storeId, ctx.storeId),
        isNull(purchaseLines.deletedAt),
        eq(purchases.supplierId, supplierId),
        eq(purchases.status, 'posted'),
      ),
    );
  return or(eq(batches.supplierId, supplierId), exists(fedByPostedBill)) as SQL;
}

export interface ReturnableBatch {
  batchId: string;
  productId: string;
  productName: string;
  /** Empty when the product has none. */
  strength: string;
  batchNo: string;
  expiry: number;
  /** Base units. */
  qtyOnHand: number;
  /** The product's live base unit, or the pack unit when it has none. */
  baseUnitName: string;
  packUnitName: string;
  packFactor: number;
  /** Average cost of one base unit, in 1/10,000 paisa. */
  unitCostBase: number;
}

const packUnit = alias(productUnits, 'pack_unit');
const baseUnit = alias(productUnits, 'base_unit');

/** The supplier's live batches of this store with stock, earliest expiry first, then by product name. */
export async function returnableBatches(ctx: DomainContext, supplierId: string): Promise<ReturnableBatch[]> {
  const firstBaseUnit = ctx.db
    .select({ name: baseUnit.name })
    .from(baseUnit)
    .where(and(eq(baseUnit.productId, products.id), eq(baseUnit.isBase, true), isNull(baseUnit.deletedAt)))
    .orderBy(asc(baseUnit.createdAt), asc(baseUnit.id))
    .limit(1);
  return ctx.db
    .select({
      batchId: batches.id,
      productId: products.id,
      productName: products.name,
      strength: products.strength,
      batchNo: batches.batchNo,
      expiry: batches.expiry,
      qtyOnHand: batchBalances.qtyOnHand,
      baseUnitName: sql<string>`coalesce((${firstBaseUnit}), ${packUnit.name})`,
      packUnitName: packUnit.name,
      packFactor: packUnit.factor,
      unitCostBase: batches.unitCostBase,
    })
    .from(batches)
    .innerJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .innerJoin(products, eq(products.id, batches.productId))
    .innerJoin(packUnit, eq(packUnit.id, batches.packUnitId))
    .where(
      and(
        eq(batches.storeId, ctx.storeId),
        isNull(batches.deletedAt),
        gt(batchBalances.qtyOnHand, 0),
        batchOfSupplier(ctx, supplierId),
      ),
    )
    .orderBy(asc(batches.expiry), asc(products.name), asc(batches.id));
}
