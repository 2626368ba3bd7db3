// The products the tax authority will get without a PCT code, those in use first: one read
// ranks the store's active products without a code by their last sale and last stock entry,
// then the stock area's reader and suggestions give each listed product its suggested code.
import type { DomainContext } from '../data';
import { productsWithoutPct, suggestPctCodes, type PctProduct, type PctSuggestion } from '../stock';

export const MISSING_PCT_LIMIT = 100;
/** Products sold or stocked within this window come first. */
export const MISSING_PCT_ACTIVE_MS = 7_776_000_000;

export interface MissingPctProduct {
  id: string;
  name: string;
  strength: string;
  lastSoldAt: number | null;
  suggestion: PctSuggestion | null;
}

// Materialised so that each product's two look-ups run once: inlined, they would run again for
// every place the ordering names them. The last sale is read from the live rows' two indexes
// alone, never from the rows of the sale lines and the sales.
const MISSING_PCT_SQL = `WITH activity AS MATERIALIZED (
  SELECT p.id, p.name, p.strength,
    (SELECT MAX(s.created_at) FROM sale_lines sl INDEXED BY idx_sale_lines_product_sale_deleted
      JOIN sales s INDEXED BY idx_sales_id_created_deleted ON s.id = sl.sale_id
      WHERE sl.product_id = p.id AND sl.deleted_at IS NULL AND s.deleted_at IS NULL) AS last_sold_at,
    (SELECT MAX(b.created_at) FROM batches b WHERE b.product_id = p.id AND b.deleted_at IS NULL) AS last_stocked_at
  FROM products p
  WHERE p.store_id = ? AND p.is_active = 1 AND p.pct_code = '' AND p.deleted_at IS NULL
)
SELECT id, name, strength, last_sold_at FROM activity
ORDER BY CASE WHEN MAX(COALESCE(last_sold_at, 0), COALESCE(last_stocked_at, 0)) >= ? THEN 0 ELSE 1 END, last_sold_at DESC, name ASC
LIMIT ?`;

export async function listProductsMissingPct(ctx: DomainContext, { limit = MISSING_PCT_LIMIT }: { limit?: number } = {}): Promise<MissingPctProduct[]> {
  const { rows } = await ctx.driver.query(MISSING_PCT_SQL, [ctx.storeId, ctx.clock.now() - MISSING_PCT_ACTIVE_MS, limit], 'all');
  const listed = (rows as [string, string, string | null, number | null][]).map(([id, name, strength, lastSoldAt]) => ({
    id,
    name,
    strength: strength ?? '',
    lastSoldAt,
  }));
  if (listed.length === 0) return [];
  const details = new Map<string, PctProduct>((await productsWithoutPct(ctx, listed.map((p) => p.id))).map((p) => [p.id, p]));
  // A product given a code since the first read has no details and so no suggestion.
  const known = listed.flatMap((p) => details.get(p.id) ?? []);
  const suggestions = await suggestPctCodes(ctx, known);
  const byId = new Map(known.map((p, i) => [p.id, suggestions[i]]));
  return listed.map((p) => ({ ...p, suggestion: byId.get(p.id) ?? null }));
}
