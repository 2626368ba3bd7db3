// The reorder list: products whose sellable stock is under their reorder level, or that
// customers asked for this month while none could be sold, with what to order to cover the
// level and the last 30 days' demand.
import { num, queryRows } from '../../backoffice';
import type { DomainContext } from '../../data';
import { DAY_MS } from '../../stock';
import { lastSupplierAndBuyUnit } from './last_supplier';
import { BASE_UNIT_NAME_SQL } from './product_sql';
import type { ReorderRow } from './reorder_row';

const REORDER_WINDOW_MS = 30 * DAY_MS;

const SOLD_SQL = `SELECT sl.product_id, sum(sl.qty_base)
  FROM sales s JOIN sale_lines sl ON sl.sale_id = s.id
  WHERE s.store_id = ? AND s.created_at >= ? AND sl.deleted_at IS NULL
  GROUP BY sl.product_id`;

// Only restocked returns give the shelf its stock back; the product is the sold line's.
const RESTOCKED_SQL = `SELECT sl.product_id, sum(rl.qty_base)
  FROM sale_returns r
  JOIN sale_return_lines rl ON rl.sale_return_id = r.id
  JOIN sale_lines sl ON sl.id = rl.sale_line_id
  WHERE r.store_id = ? AND r.created_at >= ? AND rl.restock = 1
  GROUP BY sl.product_id`;

const MISSED_SQL = `SELECT product_id, sum(qty_base) FROM missed_sales
  WHERE store_id = ? AND created_at >= ? AND deleted_at IS NULL AND product_id IS NOT NULL
  GROUP BY product_id`;

// Sellable stock: active batches that are still good for the rest of their expiry day.
const SELLABLE_SQL = `SELECT b.product_id, sum(bb.qty_on_hand)
  FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id
  WHERE b.store_id = ? AND b.deleted_at IS NULL AND b.status = 'active' AND b.expiry > ?
  GROUP BY b.product_id`;

const CANDIDATES_SQL = `SELECT p.id, p.name, coalesce(p.strength, ''), coalesce(m.name, ''), ${BASE_UNIT_NAME_SQL}, p.reorder_level
  FROM products p LEFT JOIN manufacturers m ON m.id = p.manufacturer_id
  WHERE p.store_id = ? AND p.deleted_at IS NULL AND p.is_active = 1
    AND (p.reorder_level > 0 OR p.id IN (
      SELECT product_id FROM missed_sales
      WHERE store_id = ? AND created_at >= ? AND deleted_at IS NULL AND product_id IS NOT NULL))`;

async function sumsByProduct(ctx: DomainContext, sql: string, params: unknown[]): Promise<Map<string, number>> {
  const rows = await queryRows(ctx, sql, params, ['productId', 'qty']);
  return new Map(rows.map((row) => [String(row.productId), num(row.qty)]));
}

export async function reorderReport(ctx: DomainContext): Promise<ReorderRow[]> {
  const now = ctx.clock.now();
  const since = now - REORDER_WINDOW_MS;
  const [sold, restocked, missed, sellable, candidates] = await Promise.all([
    sumsByProduct(ctx, SOLD_SQL, [ctx.storeId, since]),
    sumsByProduct(ctx, RESTOCKED_SQL, [ctx.storeId, since]),
    sumsByProduct(ctx, MISSED_SQL, [ctx.storeId, since]),
    sumsByProduct(ctx, SELLABLE_SQL, [ctx.storeId, now - DAY_MS]),
    queryRows(ctx, CANDIDATES_SQL, [ctx.storeId, ctx.storeId, since], ['id', 'name', 'strength', 'manufacturer', 'baseUnitName', 'reorderLevel']),
  ]);
  const kept = candidates.flatMap((c) => {
    const productId = String(c.id);
    const reorderLevel = num(c.reorderLevel);
    const qtyOnHand = sellable.get(productId) ?? 0;
    const sold30 = Math.max(0, (sold.get(productId) ?? 0) - (restocked.get(productId) ?? 0));
    const missed30 = missed.get(productId) ?? 0;
    if (!(qtyOnHand < reorderLevel || (missed30 > 0 && qtyOnHand === 0))) return [];
    return [{
      productId,
      name: String(c.name),
      strength: String(c.strength),
      manufacturer: String(c.manufacturer),
      baseUnitName: String(c.baseUnitName),
      qtyOnHand,
      reorderLevel,
      sold30,
      missed30,
      suggested: Math.max(0, reorderLevel + sold30 + missed30 - qtyOnHand),
    }];
  });
  const cover = (row: { qtyOnHand: number; reorderLevel: number }) => (row.reorderLevel > 0 ? row.qtyOnHand / row.reorderLevel : 0);
  kept.sort((a, b) => cover(a) - cover(b) || a.name.localeCompare(b.name));
  const more = await lastSupplierAndBuyUnit(ctx, kept.map((row) => row.productId));
  return kept.map((row) => ({ ...row, supplier: null, buyUnit: null, ...more.get(row.productId) }));
}
