// What the stock on the shelves is worth now, per product, at cost and at MRP. Every batch with
// stock counts, blocked, recalled and expired ones too: they are still owned until written off.
import { costFromRaw, num, queryRows } from '../../backoffice';
import type { DomainContext } from '../../data';
import { DAY_MS } from '../../stock';
import { BASE_UNIT_NAME_SQL } from './product_sql';

export interface StockValueRow {
  productId: string;
  name: string;
  strength: string;
  manufacturer: string;
  baseUnitName: string;
  qtyOnHand: number;
  qtyExpired: number;
  /** Paisa. */
  costValue: number;
  /** Paisa. */
  mrpValue: number;
}

// Batches are summed first and products joined after, so each product's base unit is read once.
// The MRP per base unit is a fraction of a paisa, so that sum is taken in floating point.
const VALUATION_SQL = `SELECT p.id, p.name, coalesce(p.strength, ''), coalesce(m.name, ''), ${BASE_UNIT_NAME_SQL},
    g.qty, g.expired, g.cost_raw, g.mrp
  FROM (
    SELECT b.product_id AS product_id,
      sum(bb.qty_on_hand) AS qty,
      sum(CASE WHEN b.expiry <= ? THEN bb.qty_on_hand ELSE 0 END) AS expired,
      sum(bb.qty_on_hand * b.unit_cost_base) AS cost_raw,
      sum(CAST(bb.qty_on_hand AS REAL) * b.mrp_per_pack / pu.factor) AS mrp
    FROM batches b
    JOIN batch_balances bb ON bb.batch_id = b.id
    JOIN product_units pu ON pu.id = b.pack_unit_id
    WHERE b.store_id = ? AND b.deleted_at IS NULL AND bb.qty_on_hand > 0
    GROUP BY b.product_id
  ) g
  JOIN products p ON p.id = g.product_id
  LEFT JOIN manufacturers m ON m.id = p.manufacturer_id
  ORDER BY p.name, p.id`;

export async function stockValuation(ctx: DomainContext): Promise<StockValueRow[]> {
  // A batch is expired from the end of its expiry day.
  const expiredBy = ctx.clock.now() - DAY_MS;
  const rows = await queryRows(ctx, VALUATION_SQL, [expiredBy, ctx.storeId], [
    'productId', 'name', 'strength', 'manufacturer', 'baseUnitName', 'qty', 'expired', 'costRaw', 'mrp',
  ]);
  return rows.map((row) => ({
    productId: String(row.productId),
    name: String(row.name),
    strength: String(row.strength),
    manufacturer: String(row.manufacturer),
    baseUnitName: String(row.baseUnitName),
    qtyOnHand: num(row.qty),
    qtyExpired: num(row.expired),
    costValue: costFromRaw(row.costRaw),
    mrpValue: Math.round(num(row.mrp)),
  }));
}
