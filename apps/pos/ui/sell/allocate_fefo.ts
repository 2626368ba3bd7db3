// First-expiry-first-out: the batches a product can be sold from right now, earliest expiry
// first, and the walk that serves a quantity from them. Pricing reads the lists once per quote;
// every line of one product then takes from the same list, so a later line sees only what the
// earlier ones left. Nothing is reserved: the counters live only inside one quote.
import { DAY_MS } from '../stock';
import type { DomainContext } from '../data';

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

/** A product's sellable batches in FEFO order, as far as the asked quantities can reach. */
export interface FefoList {
  batches: SellableBatch[];
  /** Base units in the later batches that no asked quantity reaches, so were not read. */
  unlisted: number;
}

/** The list of a product with nothing to sell. */
export function emptyFefoList(): FefoList {
  return { batches: [], unlisted: 0 };
}

/** A quantity a caller will take: `qty` of the unit `unitId` (of whichever product owns it). */
export interface FefoNeed {
  unitId: string;
  qty: number;
}

// A product with a year of purchases can hold a hundred batches with stock, and a cart takes
// from the first one or two. So each product's sellable stock is first summed per expiry day
// from indexes alone (the product's batches by expiry with their status, each balance with its
// batch), with the stock of the days before each day beside it; only the batches of the days
// that the product's asked base units can reach (at least one unit: the first day always comes)
// are then read whole, each with the product's whole sellable stock. The cross join keeps those
// days the outer loop: otherwise the planner walks every live batch of the store to meet them.
// Many batches can share an expiry day (a month's deliveries often do), so of those read only
// the ones the asked units reach in FEFO order are answered; the reached days start at the
// first, so the running sum over their batches is all the stock before a batch.
// A batch is sellable while it is active and live, holds stock, and its expiry date has not
// fully passed; the sums count the same batches as the shell's stock figures.
const FEFO_LISTS_SQL = `WITH need(product_id, qty) AS (
    SELECT u.product_id, sum(json_extract(l.value, '$[1]') * u.factor)
      FROM json_each(?1) AS l
      JOIN product_units u ON u.id = json_extract(l.value, '$[0]')
     GROUP BY u.product_id),
  days(product_id, expiry, qty) AS (
    SELECT b.product_id, b.expiry, sum(bb.qty_on_hand)
      FROM batches b
      JOIN batch_balances bb ON bb.batch_id = b.id
     WHERE b.store_id = ?2 AND b.product_id IN (SELECT value FROM json_each(?3)) AND b.deleted_at IS NULL
       AND b.expiry > ?4 AND b.status = 'active' AND bb.qty_on_hand > 0
     GROUP BY b.product_id, b.expiry),
  reached(product_id, expiry, total, need) AS (
    SELECT d.product_id, d.expiry, d.total, max(coalesce(n.qty, 0), 1)
      FROM (SELECT product_id, expiry,
                   sum(qty) OVER (PARTITION BY product_id ORDER BY expiry ROWS UNBOUNDED PRECEDING) - qty AS before,
                   sum(qty) OVER (PARTITION BY product_id) AS total
              FROM days) AS d
      LEFT JOIN need n ON n.product_id = d.product_id
     WHERE d.before < max(coalesce(n.qty, 0), 1)),
  listed AS (
    SELECT b.id, b.product_id, b.batch_no, b.expiry, b.mrp_per_pack, u.factor, b.unit_cost_base, bb.qty_on_hand, r.total,
           b.created_at, r.need,
           sum(bb.qty_on_hand) OVER (PARTITION BY b.product_id ORDER BY b.expiry, b.created_at, b.id
                                     ROWS UNBOUNDED PRECEDING) - bb.qty_on_hand AS before
      FROM reached r
      CROSS JOIN batches b ON b.store_id = ?2 AND b.product_id = r.product_id AND b.deleted_at IS NULL AND b.expiry = r.expiry
      JOIN batch_balances bb ON bb.batch_id = b.id
      JOIN product_units u ON u.id = b.pack_unit_id
     WHERE b.status = 'active' AND bb.qty_on_hand > 0)
SELECT id, product_id, batch_no, expiry, mrp_per_pack, factor, unit_cost_base, qty_on_hand, total
  FROM listed
 WHERE before < need
 ORDER BY expiry, created_at, id`;

/**
 * The store's live, active batches with stock of each product, in FEFO order (expiry, then the
 * older batch, then id), those expired at `now` left out, read as far as `needs` (the cart's
 * lines) can take from them, and at least the first batch of each. Every product asked for
 * has a list, empty when nothing can be sold. One query; none for an empty list.
 */
export async function allocateFefo(
  ctx: DomainContext,
  productIds: readonly string[],
  now: number,
  needs: readonly FefoNeed[] = [],
): Promise<Map<string, FefoList>> {
  const lists = new Map<string, FefoList>(productIds.map((id) => [id, emptyFefoList()]));
  if (lists.size === 0) return lists;
  const { rows } = await ctx.driver.query(
    FEFO_LISTS_SQL,
    [JSON.stringify(needs.map((need) => [need.unitId, need.qty])), ctx.storeId, JSON.stringify([...lists.keys()]), now - DAY_MS],
    'all',
  );
  for (const row of rows as unknown[][]) {
    const batch = sellableBatchOf(row);
    const list = lists.get(batch.productId);
    if (list === undefined) continue;
    // The rows of a product carry its whole stock; what the listed ones hold comes off it.
    list.unlisted = (list.batches.length === 0 ? Number(row[8]) : list.unlisted) - batch.remaining;
    list.batches.push(batch);
  }
  return lists;
}

/** A batch from a row of id, product, batch number, expiry, MRP, pack factor, unit cost and balance. */
export function sellableBatchOf(row: readonly unknown[]): SellableBatch {
  const [id, productId, batchNo, expiry, mrpPerPack, packFactor, unitCostBase, remaining] = row;
  return {
    id: String(id),
    productId: String(productId),
    batchNo: String(batchNo),
    expiry: Number(expiry),
    mrpPerPack: Number(mrpPerPack),
    packFactor: Number(packFactor),
    unitCostBase: Number(unitCostBase),
    remaining: Number(remaining),
  };
}

/** All the base units free in the list: those of its batches and those beyond them. */
export function fefoAvailable(list: FefoList): number {
  return list.batches.reduce((sum, batch) => sum + batch.remaining, list.unlisted);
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
export function takeFefo(list: FefoList, qtyBase: number): FefoTakes {
  const available = fefoAvailable(list);
  const takes: BatchTake[] = [];
  let need = qtyBase;
  for (const batch of list.batches) {
    if (need === 0) break;
    const qty = Math.min(batch.remaining, need);
    if (qty === 0) continue;
    batch.remaining -= qty;
    need -= qty;
    takes.push({ batch, qtyBase: qty });
  }
  return { takes, available, shortBy: need };
}
