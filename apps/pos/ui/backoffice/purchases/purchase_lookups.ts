// What the line form fills in by itself: the unit and prices the product was last bought at,
// and the expiry of a batch number the shop already has.
import { and, desc, eq, isNull, sql } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { batches, purchaseLines, purchases } from '../../data/schema';

export interface LastPurchasePrice {
  unitId: string;
  tradePrice: number;
  mrp: number;
}

/** The unit, trade price and MRP of the product's latest line on a posted bill, or null. */
export async function lastPurchasePrice(ctx: DomainContext, productId: string): Promise<LastPurchasePrice | null> {
  const row = await ctx.db
    .select({ unitId: purchaseLines.unitId, tradePrice: purchaseLines.tradePrice, mrp: purchaseLines.mrp })
    .from(purchaseLines)
    .innerJoin(purchases, eq(purchases.id, purchaseLines.purchaseId))
    .where(
      and(
        eq(purchaseLines.productId, productId),
        eq(purchaseLines.storeId, ctx.storeId),
        isNull(purchaseLines.deletedAt),
        eq(purchases.status, 'posted'),
        isNull(purchases.deletedAt),
      ),
    )
    .orderBy(desc(purchases.invoiceDate), desc(purchases.createdAt), desc(purchaseLines.createdAt), desc(purchaseLines.id))
    .limit(1)
    .get();
  return row ?? null;
}

/** The expiry of the newest live batch of the product with this number (case and outer spaces aside), or null. */
export async function knownBatchExpiry(ctx: DomainContext, productId: string, batchNo: string): Promise<number | null> {
  const number = batchNo.trim().toUpperCase();
  if (number === '') return null;
  const row = await ctx.db
    .select({ expiry: batches.expiry })
    .from(batches)
    .where(
      and(
        eq(batches.productId, productId),
        eq(batches.storeId, ctx.storeId),
        isNull(batches.deletedAt),
        sql`upper(trim(${batches.batchNo})) = upper(${number})`,
      ),
    )
    .orderBy(desc(batches.createdAt), desc(batches.id))
    .limit(1)
    .get();
  return row?.expiry ?? null;
}
