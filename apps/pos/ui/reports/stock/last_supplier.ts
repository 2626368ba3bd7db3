// Who each product was last bought from and the unit it is bought in, for the reorder list's
// order messages. Products are asked for in chunks of placeholders.
import { num, queryRows } from '../../backoffice';
import type { DomainContext } from '../../data';
import type { BuyUnit, ReorderSupplier } from './reorder_row';
import { chunked, placeholders } from '../id_chunks';

export interface SupplierAndBuyUnit {
  supplier: ReorderSupplier | null;
  buyUnit: BuyUnit | null;
}

// The supplier of the newest posted bill (by its date, then when it was entered) holding a live
// line of the product; a supplier deleted since then gives none.
const LAST_SUPPLIER_SQL = (n: number) => `SELECT product_id, supplier_id, name, phone FROM (
  SELECT pl.product_id AS product_id, s.id AS supplier_id, s.name AS name, s.phone AS phone,
    row_number() OVER (PARTITION BY pl.product_id ORDER BY pu.invoice_date DESC, pu.created_at DESC, pu.id DESC) AS n
  FROM purchase_lines pl
  JOIN purchases pu ON pu.id = pl.purchase_id
  LEFT JOIN suppliers s ON s.id = pu.supplier_id AND s.deleted_at IS NULL
  WHERE pl.store_id = ? AND pl.deleted_at IS NULL AND pl.product_id IN (${placeholders(n)})
    AND pu.store_id = ? AND pu.deleted_at IS NULL AND pu.status = 'posted'
) WHERE n = 1`;

// The largest live unit the product may be bought in, other than its base unit.
const BUY_UNIT_SQL = (n: number) => `SELECT product_id, name, factor FROM (
  SELECT product_id, name, factor,
    row_number() OVER (PARTITION BY product_id ORDER BY factor DESC, created_at, id) AS n
  FROM product_units
  WHERE store_id = ? AND deleted_at IS NULL AND is_base = 0 AND can_buy = 1 AND product_id IN (${placeholders(n)})
) WHERE n = 1`;

export async function lastSupplierAndBuyUnit(ctx: DomainContext, productIds: readonly string[]): Promise<Map<string, SupplierAndBuyUnit>> {
  const found = new Map<string, SupplierAndBuyUnit>();
  for (const id of productIds) found.set(id, { supplier: null, buyUnit: null });
  for (const ids of chunked([...new Set(productIds)])) {
    const suppliers = await queryRows(ctx, LAST_SUPPLIER_SQL(ids.length), [ctx.storeId, ...ids, ctx.storeId], ['productId', 'id', 'name', 'phone']);
    for (const row of suppliers) {
      const entry = found.get(String(row.productId));
      if (entry && row.id !== null && row.id !== undefined) {
        const phone = typeof row.phone === 'string' && row.phone.trim() !== '' ? row.phone : null;
        entry.supplier = { id: String(row.id), name: String(row.name), phone };
      }
    }
    const units = await queryRows(ctx, BUY_UNIT_SQL(ids.length), [ctx.storeId, ...ids], ['productId', 'name', 'factor']);
    for (const row of units) {
      const entry = found.get(String(row.productId));
      const factor = num(row.factor);
      // A "unit" of one base unit is no different from ordering in base units.
      if (entry && factor > 1) entry.buyUnit = { name: String(row.name), factor };
    }
  }
  return found;
}
