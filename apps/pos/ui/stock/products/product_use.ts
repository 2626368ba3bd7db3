// Whether a product or its units are "in use": on stock, sales or bills. A product in use can
// only be deactivated, never deleted; a unit in use keeps its factor and stays, since past
// bills and batches count in it. Retired rows count too: their history still points here.
import { and, eq, inArray, isNull } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { batches, purchaseLines, saleLines, stockMovements } from '../../data/schema';

/** True when any batch, stock movement, sale line or purchase line of the store names the product. */
export async function productInUse(ctx: DomainContext, productId: string): Promise<boolean> {
  const firstOf = (table: typeof batches | typeof stockMovements | typeof saleLines | typeof purchaseLines) =>
    ctx.db
      .select({ id: table.id })
      .from(table)
      .where(and(eq(table.productId, productId), eq(table.storeId, ctx.storeId)))
      .limit(1)
      .all();
  const found = await Promise.all([firstOf(batches), firstOf(stockMovements), firstOf(saleLines), firstOf(purchaseLines)]);
  return found.some((rows) => rows.length > 0);
}

/**
 * The ids among `unitIds`, units of the product `productId`, that a live purchase line, any batch
 * or any sale line of the store counts in. Rows counting in a product's unit are rows of that
 * product, so each read stays within the product's rows instead of the whole store's.
 */
export async function unitsInUse(ctx: DomainContext, productId: string, unitIds: readonly string[]): Promise<Set<string>> {
  if (unitIds.length === 0) return new Set();
  const ids = [...unitIds];
  // The sale lines' read goes alone, before the other two: it looks up every sale line of the
  // product (thousands for one sold all year, scattered over the table), which is quick only
  // from the store's full page cache, and that cache's reader serves the read that finds it
  // free. Sent beside others, it could land on a spare reader, whose small cache reads and
  // decrypts every one of those pages again (ten times as long). The other two read a few rows.
  const sold = await ctx.db
    .selectDistinct({ id: saleLines.unitId })
    .from(saleLines)
    .where(and(eq(saleLines.storeId, ctx.storeId), eq(saleLines.productId, productId), inArray(saleLines.unitId, ids)))
    .all();
  const [bought, batched] = await Promise.all([
    ctx.db
      .selectDistinct({ id: purchaseLines.unitId })
      .from(purchaseLines)
      .where(
        and(
          eq(purchaseLines.storeId, ctx.storeId),
          eq(purchaseLines.productId, productId),
          inArray(purchaseLines.unitId, ids),
          isNull(purchaseLines.deletedAt),
        ),
      )
      .all(),
    ctx.db
      .selectDistinct({ id: batches.packUnitId })
      .from(batches)
      .where(and(eq(batches.storeId, ctx.storeId), eq(batches.productId, productId), inArray(batches.packUnitId, ids)))
      .all(),
  ]);
  return new Set([...bought, ...batched, ...sold].map((row) => row.id));
}
