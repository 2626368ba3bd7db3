// Product sales rolled up by company, category or salt. A product with several salts counts
// under each of them, so the salt rows can add up to more than the period's sales.
import type { DomainContext } from '../../data';
import { percentOf, queryRows, type Period } from '../../backoffice';
import { chunked, placeholders } from '../id_chunks';
import { productSalesReport, type ProductSalesRow } from './product_sales';

export interface SalesGroupRow {
  /** Empty for the group of products without one. */
  key: string;
  label: string;
  netSales: number;
  cost: number;
  profit: number;
  marginPct: number;
  qtySold: number;
  qtyReturned: number;
  products: number;
}

/** Groups names a row may fall under; `[]` leaves the row out. */
export type GroupsOf = (row: ProductSalesRow) => readonly { key: string; label: string }[];

export function rollUp(rows: readonly ProductSalesRow[], groupsOf: GroupsOf): SalesGroupRow[] {
  const groups = new Map<string, SalesGroupRow>();
  for (const row of rows) {
    for (const { key, label } of groupsOf(row)) {
      const group = groups.get(key) ?? { key, label, netSales: 0, cost: 0, profit: 0, marginPct: 0, qtySold: 0, qtyReturned: 0, products: 0 };
      group.netSales += row.netSales;
      group.cost += row.cost;
      group.profit += row.profit;
      group.qtySold += row.qtySold;
      group.qtyReturned += row.qtyReturned;
      group.products += 1;
      groups.set(key, group);
    }
  }
  return [...groups.values()]
    .map((group) => ({ ...group, marginPct: percentOf(group.profit, group.netSales) }))
    .sort((a, b) => b.netSales - a.netSales);
}

/** The texts of the groups of products without a company, category or salt. */
export interface NoGroupLabels {
  company: string;
  category: string;
  salt: string;
}

export const NO_GROUP_LABELS: NoGroupLabels = { company: 'No company', category: 'No category', salt: 'No salt' };

export async function salesByCompany(ctx: DomainContext, period: Period, labels: NoGroupLabels = NO_GROUP_LABELS): Promise<SalesGroupRow[]> {
  const rows = await productSalesReport(ctx, period);
  return rollUp(rows, (row) => [{ key: row.manufacturerId, label: row.manufacturerId === '' ? labels.company : row.manufacturer }]);
}

export async function salesByCategory(ctx: DomainContext, period: Period, labels: NoGroupLabels = NO_GROUP_LABELS): Promise<SalesGroupRow[]> {
  const rows = await productSalesReport(ctx, period);
  return rollUp(rows, (row) => [{ key: row.categoryId, label: row.categoryId === '' ? labels.category : row.category }]);
}

/** Each product's live salts, by product id. */
async function saltsOf(ctx: DomainContext, productIds: readonly string[]): Promise<Map<string, { key: string; label: string }[]>> {
  const salts = new Map<string, { key: string; label: string }[]>();
  for (const slice of chunked(productIds)) {
    const rows = await queryRows(
      ctx,
      `SELECT pg.product_id, g.id, g.name
         FROM product_generics pg JOIN generics g ON g.id = pg.generic_id
        WHERE pg.store_id = ? AND pg.product_id IN (${placeholders(slice.length)}) AND pg.deleted_at IS NULL AND g.deleted_at IS NULL
        ORDER BY g.name, g.id`,
      [ctx.storeId, ...slice],
      ['productId', 'genericId', 'name'],
    );
    for (const r of rows) {
      const list = salts.get(String(r.productId)) ?? [];
      if (!list.some((salt) => salt.key === String(r.genericId))) list.push({ key: String(r.genericId), label: String(r.name) });
      salts.set(String(r.productId), list);
    }
  }
  return salts;
}

export async function salesBySalt(ctx: DomainContext, period: Period, labels: NoGroupLabels = NO_GROUP_LABELS): Promise<SalesGroupRow[]> {
  const rows = await productSalesReport(ctx, period);
  const salts = await saltsOf(ctx, rows.map((row) => row.productId));
  return rollUp(rows, (row) => salts.get(row.productId) ?? [{ key: '', label: labels.salt }]);
}
