// The two stock counts the shell shows as badges: batches close to (or past) expiry that still
// hold stock, and products whose sellable stock has fallen under their reorder level. Both
// read only.
import { and, count, eq, gt, isNull, lte } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../data';
import { batchBalances, batches } from '../data/schema';
import { DAY_MS } from './expiry';

function assertDays(days: number): void {
  if (!Number.isSafeInteger(days) || days < 0) {
    throw new DomainError(DomainErrorCode.VALIDATION, 'The number of days must be a whole number of 0 or more');
  }
}

/** Batches of the store with stock on hand whose expiry is at most `days` days away, expired ones included. */
export async function countExpiringBatches(ctx: DomainContext, days: number): Promise<number> {
  assertDays(days);
  const until = ctx.clock.now() + days * DAY_MS;
  const row = await ctx.db
    .select({ n: count() })
    .from(batches)
    .innerJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .where(
      and(
        eq(batches.storeId, ctx.storeId),
        isNull(batches.deletedAt),
        gt(batchBalances.qtyOnHand, 0),
        lte(batches.expiry, until),
      ),
    )
    .get();
  return Number(row?.n ?? 0);
}

// Each product's stock on its live, active batches of the store is kept in product_stock (by
// triggers on the balances and batches), its reorder level beside it while the product is live
// and active (by triggers on the products), and the products under their level are the entries
// of one partial index; what is no longer sellable is the stock of those batches whose last day
// has ended. A product is below its level when its kept figure is, or else when the ended stock
// takes it there: the first count is the index's entries of the store; the second starts from
// the few batches of the store past their last day. Their expiry index is named: left to itself
// the planner walks every batch of the store in the (store, product) index, which covers the
// row but is not bounded by the expiry. Parameters: ?1 the store, ?2 the last expiry that no
// longer sells.
const REORDER_COUNT_SQL = `SELECT (SELECT count(*)
          FROM product_stock INDEXED BY idx_product_stock_under_reorder
         WHERE store_id = ?1 AND reorder_level > 0 AND qty_on_hand < reorder_level)
     + (SELECT count(*)
          FROM (SELECT b.product_id, sum(bb.qty_on_hand) AS qty
                  FROM batches b INDEXED BY idx_batches_store_deleted_expiry JOIN batch_balances bb ON bb.batch_id = b.id
                 WHERE b.store_id = ?1 AND b.deleted_at IS NULL AND b.expiry <= ?2 AND b.status = 'active' AND bb.qty_on_hand > 0
                 GROUP BY b.product_id) ended
         CROSS JOIN product_stock ps ON ps.store_id = ?1 AND ps.product_id = ended.product_id
         WHERE ps.reorder_level > 0 AND ps.qty_on_hand >= ps.reorder_level AND ps.qty_on_hand - ended.qty < ps.reorder_level)`;

/**
 * Active products with a reorder level whose sellable stock is below it. Sellable stock counts
 * active, live batches that are still good for at least the rest of today: a batch whose
 * expiry + one day lies in the past cannot be sold any more.
 */
export async function countReorderProducts(ctx: DomainContext): Promise<number> {
  const { rows } = await ctx.driver.query(REORDER_COUNT_SQL, [ctx.storeId, ctx.clock.now() - DAY_MS], 'all');
  const first = Array.isArray(rows) ? (rows[0] as unknown[] | undefined) : undefined;
  return Number(first?.[0] ?? 0);
}
