// The choices of the product sales filters: the live companies, categories and salts, by name.
import type { DomainContext } from '../../data';
import { queryRows } from '../../backoffice';

export interface FilterChoice {
  id: string;
  name: string;
}

export interface ProductFilterChoices {
  companies: FilterChoice[];
  categories: FilterChoice[];
  salts: FilterChoice[];
}

async function liveNames(ctx: DomainContext, table: 'manufacturers' | 'categories' | 'generics'): Promise<FilterChoice[]> {
  const rows = await queryRows(ctx, `SELECT id, name FROM ${table} WHERE store_id = ? AND deleted_at IS NULL ORDER BY name, id`, [ctx.storeId], ['id', 'name']);
  return rows.map((r) => ({ id: String(r.id), name: String(r.name) }));
}

export async function productFilterChoices(ctx: DomainContext): Promise<ProductFilterChoices> {
  return { companies: await liveNames(ctx, 'manufacturers'), categories: await liveNames(ctx, 'categories'), salts: await liveNames(ctx, 'generics') };
}
