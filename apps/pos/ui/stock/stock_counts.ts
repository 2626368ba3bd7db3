// The two stock counts the shell shows as badges: batches close to (or past) expiry that still
// hold stock, and products whose sellable stock has fallen under their reorder level. Both
// read only.
import { and, count, eq, gt, isNull, lte, sql } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../data';
import { batchBalances, batches, products } from '../data/schema';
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

/**
 * Active products with a reorder level whose sellable stock is below it. Sellable stock counts
 * active, live batches that are still good for at least the rest of today: a batch whose
 * expiry + one day lies in the past cannot be sold any more. The store's sellable stock is
 * summed per product in one walk of the (store, product, live, expiry) index, already in
 * product order, rather than once per product; a batch without stock adds nothing and is
 * skipped at its balance.
 */
export async function countReorderProducts(ctx: DomainContext): Promise<number> {
  const now = ctx.clock.now();
  const sellable = ctx.db
    .select({ productId: batches.productId, qty: sql<number>`sum(${batchBalances.qtyOnHand})`.as('qty') })
    .from(batches)
    .innerJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .where(
      and(
        eq(batches.storeId, ctx.storeId),
        isNull(batches.deletedAt),
        eq(batches.status, 'active'),
        gt(batches.expiry, now - DAY_MS),
        gt(batchBalances.qtyOnHand, 0),
      ),
    )
    .groupBy(batches.productId)
    .as('sellable');
  const row = await ctx.db
    .select({ n: count() })
    .from(products)
    .leftJoin(sellable, eq(sellable.productId, products.id))
    .where(
      and(
        eq(products.storeId, ctx.storeId),
        eq(products.isActive, true),
        isNull(products.deletedAt),
        gt(products.reorderLevel, 0),
        sql`coalesce(${sellable.qty}, 0) < ${products.reorderLevel}`,
      ),
    )
    .get();
  return Number(row?.n ?? 0);
}
