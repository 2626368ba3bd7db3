// The inventory list's reads: the store's products with their stock figures (on hand, what can
// be sold now, the nearest expiry), filtered and paged, their count, and the racks in use. The
// figures are worked out in SQL per listed product, so a page costs the same in a big store.
import { and, asc, eq, gt, inArray, isNull, ne, sql, type SQL } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { batchBalances, batches, categories, manufacturers, products, productUnits, purchaseLines, saleLines, stockMovements } from '../../data/schema';
import { DAY_MS } from '../expiry';
import { productSearchWhere } from '../search/product_search_where';
import { findTypoMatches } from '../search/typo_matches';
import { searchWithTypoRetry } from '../search/typo_retry';

export const DEFAULT_PAGE_SIZE = 50;
export const MAX_PAGE_SIZE = 200;
/** The alert window when the store has set none. */
export const DEFAULT_EXPIRY_ALERT_DAYS = 90;

export type StockFilter = 'all' | 'low' | 'out' | 'expiring';

export interface InventoryFilters {
  search?: string;
  stockFilter?: StockFilter;
  manufacturerId?: string | null;
  categoryId?: string | null;
  /** Matched exactly. */
  rack?: string | null;
  includeInactive?: boolean;
  expiryAlertDays?: number;
  /** Epoch ms; the context's clock when left out. */
  now?: number;
  limit?: number;
  offset?: number;
}

export interface PackUnit {
  name: string;
  factor: number;
}

export interface InventoryRow {
  productId: string;
  name: string;
  strength: string;
  manufacturerId: string | null;
  manufacturerName: string;
  categoryId: string | null;
  categoryName: string;
  rackLocation: string;
  reorderLevel: number;
  isActive: boolean;
  /** Base units in every live batch. */
  qtyOnHand: number;
  /** Base units in live, active, unexpired batches. */
  sellableQty: number;
  baseUnitName: string;
  packUnit: PackUnit | null;
  /** Non-base units above one base unit, largest first. */
  packUnits: PackUnit[];
  nearestExpiry: number | null;
  belowReorder: boolean;
  inUse: boolean;
}

/**
 * The per-product stock figures, for products of this store at `now`. Each reads one range of
 * the (store, product, live, expiry) index and each batch's balance from the (batch,
 * balance) index, never a batch row: the expiry is compared bare so that it bounds the range,
 * and batches without stock, which add nothing to a sum, are passed over at their balance.
 */
function stockFigures(now: number) {
  const liveStockedBatchesOfProduct = sql`from ${batches} inner join ${batchBalances} on ${batchBalances.batchId} = ${batches.id}
    where ${batches.storeId} = ${products.storeId} and ${batches.productId} = ${products.id} and ${batches.deletedAt} is null
      and ${batchBalances.qtyOnHand} > 0`;
  return {
    onHand: sql<number>`coalesce((select sum(${batchBalances.qtyOnHand}) ${liveStockedBatchesOfProduct}), 0)`,
    sellable: sql<number>`coalesce((select sum(${batchBalances.qtyOnHand}) ${liveStockedBatchesOfProduct}
      and ${batches.status} = 'active' and ${batches.expiry} > ${now - DAY_MS}), 0)`,
    nearestExpiry: sql<number | null>`(select min(${batches.expiry}) ${liveStockedBatchesOfProduct})`,
  };
}

/** Whether any batch, movement, sale line or purchase line of the store names the product. */
function inUseExpression(): SQL<number> {
  const named = (table: typeof batches | typeof stockMovements | typeof saleLines | typeof purchaseLines) =>
    sql`exists (select 1 from ${table} where ${table.productId} = ${products.id} and ${table.storeId} = ${products.storeId})`;
  return sql<number>`(${named(batches)} or ${named(stockMovements)} or ${named(saleLines)} or ${named(purchaseLines)})`;
}

/** The filters on the product itself (store, live, active, maker, category, rack, search): everything but the stock tab. */
function productConditions(ctx: DomainContext, filters: InventoryFilters, typoIds?: string[][]): SQL | undefined {
  return and(
    eq(products.storeId, ctx.storeId),
    isNull(products.deletedAt),
    filters.includeInactive === true ? undefined : eq(products.isActive, true),
    filters.manufacturerId ? eq(products.manufacturerId, filters.manufacturerId) : undefined,
    filters.categoryId ? eq(products.categoryId, filters.categoryId) : undefined,
    filters.rack ? eq(products.rackLocation, filters.rack) : undefined,
    productSearchWhere(ctx, filters.search ?? '', { typoIds }),
  );
}

/** The end of the expiry tab's window: a product whose nearest expiry falls on or before it is "expiring". */
function expiringUntil(filters: InventoryFilters, now: number): number {
  return now + (filters.expiryAlertDays ?? DEFAULT_EXPIRY_ALERT_DAYS) * DAY_MS;
}

function conditions(ctx: DomainContext, filters: InventoryFilters, now: number, typoIds?: string[][]): SQL | undefined {
  const figures = stockFigures(now);
  const stock = filters.stockFilter ?? 'all';
  return and(
    productConditions(ctx, filters, typoIds),
    stock === 'out' ? sql`${figures.sellable} = 0` : undefined,
    stock === 'low' ? sql`${figures.sellable} > 0 and ${figures.sellable} < ${products.reorderLevel}` : undefined,
    stock === 'expiring' ? sql`${figures.nearestExpiry} <= ${expiringUntil(filters, now)}` : undefined,
  );
}

async function countWhere(ctx: DomainContext, where: SQL | undefined): Promise<number> {
  const row = await ctx.db.select({ n: sql<number>`count(*)` }).from(products).where(where).get();
  return Number(row?.n ?? 0);
}

/**
 * The matching count and the typo ids the search ended up with: a search that counts nothing
 * as typed is counted again with the words' typo matches, and the list then uses those too.
 */
async function resolveSearch(ctx: DomainContext, filters: InventoryFilters, now: number): Promise<{ count: number; typoIds?: string[][] }> {
  return searchWithTypoRetry(
    ctx,
    filters.search ?? '',
    async (typoIds) => ({ count: await countWhere(ctx, conditions(ctx, filters, now, typoIds)), typoIds }),
    (result) => result.count > 0,
  );
}

function clampPage(filters: InventoryFilters): { limit: number; offset: number } {
  const limit = Math.trunc(filters.limit ?? DEFAULT_PAGE_SIZE);
  const offset = Math.trunc(filters.offset ?? 0);
  return {
    limit: Math.min(MAX_PAGE_SIZE, Math.max(1, Number.isFinite(limit) ? limit : DEFAULT_PAGE_SIZE)),
    offset: Math.max(0, Number.isFinite(offset) ? offset : 0),
  };
}

export async function countInventory(ctx: DomainContext, filters: InventoryFilters = {}): Promise<number> {
  return (await resolveSearch(ctx, filters, filters.now ?? ctx.clock.now())).count;
}

export type InventoryTabCounts = Record<Exclude<StockFilter, 'all'>, number>;

/** Whether the filters name only some of the store's products (a search, a maker, a category, a rack). */
function narrowsProducts(filters: InventoryFilters): boolean {
  return (filters.search ?? '').trim() !== '' || Boolean(filters.manufacturerId) || Boolean(filters.categoryId) || Boolean(filters.rack);
}

/**
 * The three stock tabs' counts under the other filters, as one read: the store's stocked
 * batches are summed once per product, in one walk of the (store, product, live, expiry) index
 * already in product order (what can be sold now, the nearest expiry), and each matching
 * product is counted by what its tab asks of its sums. Filters that name only some products
 * bound that walk to theirs.
 */
async function readTabCounts(ctx: DomainContext, filters: InventoryFilters, now: number, typoIds?: string[][]): Promise<InventoryTabCounts> {
  const where = productConditions(ctx, filters, typoIds);
  const stocked = ctx.db
    .select({
      productId: batches.productId,
      sellable: sql<number>`sum(case when ${batches.status} = 'active' and ${batches.expiry} > ${now - DAY_MS} then ${batchBalances.qtyOnHand} end)`.as(
        'sellable',
      ),
      nearestExpiry: sql<number>`min(${batches.expiry})`.as('nearest_expiry'),
    })
    .from(batches)
    .innerJoin(batchBalances, and(eq(batchBalances.batchId, batches.id), gt(batchBalances.qtyOnHand, 0)))
    .where(
      and(
        eq(batches.storeId, ctx.storeId),
        isNull(batches.deletedAt),
        narrowsProducts(filters) ? inArray(batches.productId, ctx.db.select({ id: products.id }).from(products).where(where)) : undefined,
      ),
    )
    .groupBy(batches.productId)
    .as('stocked');
  const sellable = sql`coalesce(${stocked.sellable}, 0)`;
  const row = await ctx.db
    .select({
      low: sql<number>`count(case when ${sellable} > 0 and ${sellable} < ${products.reorderLevel} then 1 end)`,
      out: sql<number>`count(case when ${sellable} = 0 then 1 end)`,
      expiring: sql<number>`count(case when ${stocked.nearestExpiry} <= ${expiringUntil(filters, now)} then 1 end)`,
    })
    .from(products)
    .leftJoin(stocked, eq(stocked.productId, products.id))
    .where(where)
    .get();
  return { low: Number(row?.low ?? 0), out: Number(row?.out ?? 0), expiring: Number(row?.expiring ?? 0) };
}

/**
 * What `countInventory` gives for each stock tab (`stockFilter` is ignored), in one read where
 * it can: a tab that counts nothing as typed is counted again with the search's typo matches,
 * as its own count would be.
 */
export async function countInventoryTabs(ctx: DomainContext, filters: InventoryFilters = {}): Promise<InventoryTabCounts> {
  const now = filters.now ?? ctx.clock.now();
  const asTyped = await readTabCounts(ctx, filters, now);
  const text = filters.search ?? '';
  const tabs = Object.keys(asTyped) as (keyof InventoryTabCounts)[];
  if (text.trim() === '' || tabs.every((tab) => asTyped[tab] > 0)) return asTyped;
  const typoIds = await findTypoMatches(ctx, text);
  if (typoIds.every((ids) => ids.length === 0)) return asTyped;
  const retried = await readTabCounts(ctx, filters, now, typoIds);
  return { low: asTyped.low || retried.low, out: asTyped.out || retried.out, expiring: asTyped.expiring || retried.expiring };
}

/** One page of matching products by name (then id), with their stock figures and units. */
export function listInventory(ctx: DomainContext, filters: InventoryFilters = {}): Promise<InventoryRow[]> {
  return readInventoryRows(ctx, filters, clampPage(filters));
}

/** The same rows with any limit: the export reads all of them at once, past a page's size. */
export async function readInventoryRows(
  ctx: DomainContext,
  filters: InventoryFilters,
  { limit, offset }: { limit: number; offset: number },
): Promise<InventoryRow[]> {
  const now = filters.now ?? ctx.clock.now();
  let typoIds: string[][] | undefined;
  if ((filters.search ?? '').trim() !== '') {
    const resolved = await resolveSearch(ctx, filters, now);
    if (resolved.count === 0) return [];
    typoIds = resolved.typoIds;
  }
  const figures = stockFigures(now);
  const rows = await ctx.db
    .select({
      productId: products.id,
      name: products.name,
      strength: products.strength,
      manufacturerId: products.manufacturerId,
      manufacturerName: manufacturers.name,
      categoryId: products.categoryId,
      categoryName: categories.name,
      rackLocation: products.rackLocation,
      reorderLevel: products.reorderLevel,
      isActive: products.isActive,
      qtyOnHand: figures.onHand,
      sellableQty: figures.sellable,
      nearestExpiry: figures.nearestExpiry,
      inUse: inUseExpression(),
    })
    .from(products)
    .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
    .leftJoin(categories, eq(categories.id, products.categoryId))
    .where(conditions(ctx, filters, now, typoIds))
    .orderBy(asc(products.name), asc(products.id))
    .limit(limit)
    .offset(offset)
    .all();
  const units = await unitsOf(
    ctx,
    rows.map((row) => row.productId),
  );
  return rows.map((row) => {
    const own = units.get(row.productId) ?? [];
    const packs = own.filter((unit) => !unit.isBase && unit.factor > 1).sort((a, b) => b.factor - a.factor);
    const pack = packs.find((unit) => unit.canSell) ?? packs[0];
    const sellableQty = Number(row.sellableQty);
    return {
      ...row,
      manufacturerName: row.manufacturerName ?? '',
      categoryName: row.categoryName ?? '',
      qtyOnHand: Number(row.qtyOnHand),
      sellableQty,
      nearestExpiry: row.nearestExpiry === null ? null : Number(row.nearestExpiry),
      inUse: Boolean(row.inUse),
      baseUnitName: own.find((unit) => unit.isBase)?.name ?? '',
      packUnit: pack === undefined ? null : { name: pack.name, factor: pack.factor },
      packUnits: packs.map((unit) => ({ name: unit.name, factor: unit.factor })),
      belowReorder: sellableQty < row.reorderLevel,
    };
  });
}

interface ListedUnit {
  productId: string;
  name: string;
  factor: number;
  isBase: boolean;
  canSell: boolean;
}

/** The live units of the listed products, in one query, oldest first per product. */
async function unitsOf(ctx: DomainContext, productIds: string[]): Promise<Map<string, ListedUnit[]>> {
  const byProduct = new Map<string, ListedUnit[]>();
  if (productIds.length === 0) return byProduct;
  const rows = await ctx.db
    .select({
      productId: productUnits.productId,
      name: productUnits.name,
      factor: productUnits.factor,
      isBase: productUnits.isBase,
      canSell: productUnits.canSell,
    })
    .from(productUnits)
    .where(and(eq(productUnits.storeId, ctx.storeId), inArray(productUnits.productId, productIds), isNull(productUnits.deletedAt)))
    .orderBy(asc(productUnits.createdAt), asc(productUnits.id))
    .all();
  for (const row of rows) byProduct.set(row.productId, [...(byProduct.get(row.productId) ?? []), row]);
  return byProduct;
}

/** The distinct racks that live products of the store name, in ascending order. */
export async function listRacks(ctx: DomainContext): Promise<string[]> {
  const rows = await ctx.db
    .selectDistinct({ rack: products.rackLocation })
    .from(products)
    .where(and(eq(products.storeId, ctx.storeId), isNull(products.deletedAt), ne(products.rackLocation, '')))
    .orderBy(asc(products.rackLocation))
    .all();
  return rows.map((row) => row.rack);
}
