// Reads of missed sales: the recent rows, and the names asked for that are not in the product
// list, counted once per name whatever its letter case.
import { and, desc, eq, gte, isNull } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { missedSales } from '../../data/schema';
import { DAY_MS } from '../../stock';

export interface MissedSale {
  id: string;
  productId: string | null;
  name: string;
  qty: number;
  unitName: string;
  qtyBase: number;
  note: string;
  createdAt: number;
  cashierId: string;
}

export interface UnlistedMissedSale {
  /** The newest spelling of the name. */
  name: string;
  times: number;
}

/** The store's live missed sales of the last `days` days, newest first, at most `limit`. */
export async function listMissedSales(ctx: DomainContext, days = 30, limit = 500): Promise<MissedSale[]> {
  return ctx.db
    .select({
      id: missedSales.id,
      productId: missedSales.productId,
      name: missedSales.name,
      qty: missedSales.qty,
      unitName: missedSales.unitName,
      qtyBase: missedSales.qtyBase,
      note: missedSales.note,
      createdAt: missedSales.createdAt,
      cashierId: missedSales.userId,
    })
    .from(missedSales)
    .where(
      and(eq(missedSales.storeId, ctx.storeId), isNull(missedSales.deletedAt), gte(missedSales.createdAt, ctx.clock.now() - days * DAY_MS)),
    )
    .orderBy(desc(missedSales.createdAt), desc(missedSales.id))
    .limit(limit)
    .all();
}

/**
 * Names asked for without a product, grouped ignoring case (folded here: SQLite's lower() only
 * folds ASCII), most asked first, then by name.
 */
export async function unlistedMissedSales(ctx: DomainContext, days = 30): Promise<UnlistedMissedSale[]> {
  const groups = new Map<string, UnlistedMissedSale>();
  for (const row of await listMissedSales(ctx, days, 2_000)) {
    if (row.productId !== null) continue;
    const key = row.name.toLowerCase();
    const group = groups.get(key);
    if (group === undefined) groups.set(key, { name: row.name, times: 1 });
    else group.times++;
  }
  return [...groups.values()].sort((a, b) => b.times - a.times || a.name.localeCompare(b.name));
}
