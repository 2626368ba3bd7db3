// For the answer checks only: the badge, balance and inventory reads as they were sent before
// they were shaped for the planner, so that a test can hold the shaped ones to the same answers
// on a seeded store. A shape is only worth keeping if it changes how fast an answer comes, never
// the answer.
import { and, count, eq, gt, isNull, sql } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { batchBalances, batches, products } from '../data/schema';
import type { LedgerColumns, LedgerOwners } from '../kit/ledger/ledger_balance';
import { DAY_MS } from '../stock';

/** The reorder badge as it was: a correlated sum per product, the expiry compared with a day added. */
export async function plainCountReorderProducts(ctx: DomainContext): Promise<number> {
  const now = ctx.clock.now();
  const sellable = sql<number>`coalesce((
    select sum(${batchBalances.qtyOnHand})
    from ${batches} inner join ${batchBalances} on ${batchBalances.batchId} = ${batches.id}
    where ${batches.productId} = ${products.id}
      and ${batches.storeId} = ${products.storeId}
      and ${batches.status} = 'active'
      and ${batches.deletedAt} is null
      and ${batches.expiry} + ${DAY_MS} > ${now}
  ), 0)`;
  const row = await ctx.db
    .select({ n: count() })
    .from(products)
    .where(
      and(
        eq(products.storeId, ctx.storeId),
        eq(products.isActive, true),
        isNull(products.deletedAt),
        gt(products.reorderLevel, 0),
        sql`${sellable} < ${products.reorderLevel}`,
      ),
    )
    .get();
  return Number(row?.n ?? 0);
}

/** A ledger total as it was: the store's ledger summed per account first, then joined to the accounts. */
export async function plainPositiveBalancesTotal(ctx: DomainContext, ledger: LedgerColumns, owners: LedgerOwners): Promise<number> {
  const sums = ctx.db
    .select({ ownerId: ledger.owner, balance: sql<number>`sum(${ledger.amount})`.as('balance') })
    .from(ledger.table)
    .where(eq(ledger.store, ctx.storeId))
    .groupBy(ledger.owner)
    .as('sums');
  const balances = ctx.db
    .select({ balance: sums.balance })
    .from(sums)
    .innerJoin(owners.table, eq(owners.id, sums.ownerId))
    .where(owners.where)
    .as('balances');
  const row = await ctx.db
    .select({ total: sql<number>`coalesce(sum(${balances.balance}), 0)` })
    .from(balances)
    .where(gt(balances.balance, 0))
    .get();
  return Math.max(0, row?.total ?? 0);
}

/** The inventory figures as they were: every batch of the product read, the expiry compared with a day added. */
function plainStockFigures(now: number) {
  const liveBatchesOfProduct = sql`from ${batches} inner join ${batchBalances} on ${batchBalances.batchId} = ${batches.id}
    where ${batches.storeId} = ${products.storeId} and ${batches.productId} = ${products.id} and ${batches.deletedAt} is null`;
  return {
    onHand: sql<number>`coalesce((select sum(${batchBalances.qtyOnHand}) ${liveBatchesOfProduct}), 0)`,
    sellable: sql<number>`coalesce((select sum(${batchBalances.qtyOnHand}) ${liveBatchesOfProduct}
      and ${batches.status} = 'active' and ${batches.expiry} + ${DAY_MS} > ${now}), 0)`,
    nearestExpiry: sql<number | null>`(select min(${batches.expiry}) ${liveBatchesOfProduct} and ${batchBalances.qtyOnHand} > 0)`,
  };
}

export interface PlainInventoryFigures {
  productId: string;
  qtyOnHand: number;
  sellableQty: number;
  nearestExpiry: number | null;
}

/** Every product of the store (inactive ones too) with its figures as they were read, by id. */
export async function plainInventoryFigures(ctx: DomainContext, now: number): Promise<PlainInventoryFigures[]> {
  const figures = plainStockFigures(now);
  const rows = await ctx.db
    .select({ productId: products.id, qtyOnHand: figures.onHand, sellableQty: figures.sellable, nearestExpiry: figures.nearestExpiry })
    .from(products)
    .where(and(eq(products.storeId, ctx.storeId), isNull(products.deletedAt)))
    .orderBy(products.id)
    .all();
  return rows.map((row) => ({ ...row, nearestExpiry: row.nearestExpiry === null ? null : Number(row.nearestExpiry) }));
}

/** The inventory tabs' counts (active products) as they were read. */
export async function plainInventoryTabCounts(ctx: DomainContext, now: number, alertDays: number): Promise<{ low: number; out: number; expiring: number }> {
  const figures = plainStockFigures(now);
  const countWhere = async (condition: ReturnType<typeof sql>) => {
    const row = await ctx.db
      .select({ n: count() })
      .from(products)
      .where(and(eq(products.storeId, ctx.storeId), isNull(products.deletedAt), eq(products.isActive, true), condition))
      .get();
    return Number(row?.n ?? 0);
  };
  return {
    low: await countWhere(sql`${figures.sellable} > 0 and ${figures.sellable} < ${products.reorderLevel}`),
    out: await countWhere(sql`${figures.sellable} = 0`),
    expiring: await countWhere(sql`${figures.nearestExpiry} <= ${now + alertDays * DAY_MS}`),
  };
}
