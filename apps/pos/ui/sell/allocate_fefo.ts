// First-expiry-first-out: the batches a product can be sold from right now, earliest expiry
// first, and the walk that serves a quantity from them. Pricing reads the lists once per quote;
// every line of one product then takes from the same list, so a later line sees only what the
// earlier ones left. Nothing is reserved: the counters live only inside one quote.
import { and, asc, eq, gt, inArray, isNull } from 'drizzle-orm';

import { storeFilter, type DomainContext } from '../data';
import { batchBalances, batches, productUnits } from '../data/schema';
import { isExpired } from '../stock';

export interface SellableBatch {
  id: string;
  productId: string;
  batchNo: string;
  /** Epoch ms of 00:00 UTC on the expiry date. */
  expiry: number;
  /** Paisa per pack unit of the batch. */
  mrpPerPack: number;
  /** Base units in the batch's pack unit. */
  packFactor: number;
  /** Cost of one base unit in 1/10,000 paisa. */
  unitCostBase: number;
  /** Base units still free in this quote; starts at the batch's balance. */
  remaining: number;
}

/**
 * The store's live, active batches with stock of each product, in FEFO order (expiry, then the
 * older batch, then id), those expired at `now` left out. Every product asked for has a list,
 * empty when nothing can be sold. One query; none for an empty list.
 */
export async function allocateFefo(
  ctx: DomainContext,
  productIds: readonly string[],
  now: number,
): Promise<Map<string, SellableBatch[]>> {
  const lists = new Map<string, SellableBatch[]>(productIds.map((id) => [id, []]));
  if (lists.size === 0) return lists;
  const rows = await ctx.db
    .select({
      id: batches.id,
      productId: batches.productId,
      batchNo: batches.batchNo,
      expiry: batches.expiry,
      mrpPerPack: batches.mrpPerPack,
      packFactor: productUnits.factor,
      unitCostBase: batches.unitCostBase,
      remaining: batchBalances.qtyOnHand,
    })
    .from(batches)
    .innerJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .innerJoin(productUnits, eq(productUnits.id, batches.packUnitId))
    .where(
      and(
        // Through the product index: the (store, expiry) one would give the order by walking every batch.
        storeFilter(batches.storeId, ctx.storeId),
        inArray(batches.productId, [...lists.keys()]),
        eq(batches.status, 'active'),
        isNull(batches.deletedAt),
        gt(batchBalances.qtyOnHand, 0),
      ),
    )
    .orderBy(asc(batches.expiry), asc(batches.createdAt), asc(batches.id));
  for (const row of rows) {
    if (!isExpired(row.expiry, now)) lists.get(row.productId)?.push(row);
  }
  return lists;
}

export interface BatchTake {
  batch: SellableBatch;
  qtyBase: number;
}

export interface FefoTakes {
  takes: BatchTake[];
  /** Base units that were free in the list before this walk. */
  available: number;
  /** Base units no batch could serve. */
  shortBy: number;
}

/** Serves `qtyBase` from the list in order, lowering each batch's `remaining` by what it gave. */
export function takeFefo(list: readonly SellableBatch[], qtyBase: number): FefoTakes {
  const available = list.reduce((sum, batch) => sum + batch.remaining, 0);
  const takes: BatchTake[] = [];
  let need = qtyBase;
  for (const batch of list) {
    if (need === 0) break;
    const qty = Math.min(batch.remaining, need);
    if (qty === 0) continue;
    batch.remaining -= qty;
    need -= qty;
    takes.push({ batch, qtyBase: qty });
  }
  return { takes, available, shortBy: need };
}
