// The store's PCs as lists: for the screens that name a document's PC and the reports that
// show a column per PC only once there has been more than one.
import { and, asc, count, eq, isNull, sql } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { devices } from '../data/schema';
import type { DeviceRow } from './devices';

/** The main PC first, then by name; removed PCs only with `includeInactive`. */
export async function listDevices(ctx: DomainContext, options: { includeInactive?: boolean } = {}): Promise<DeviceRow[]> {
  const live = options.includeInactive === true ? undefined : isNull(devices.deletedAt);
  return ctx.db
    .select()
    .from(devices)
    .where(and(eq(devices.storeId, ctx.storeId), live))
    .orderBy(sql`CASE WHEN ${devices.kind} = 'main' THEN 0 ELSE 1 END`, asc(devices.name), asc(devices.id))
    .all();
}

/** True once the store has had a second PC, even one removed since. */
export async function hasSeveralDevices(ctx: DomainContext): Promise<boolean> {
  const row = await ctx.db.select({ n: count() }).from(devices).where(eq(devices.storeId, ctx.storeId)).get();
  return (row?.n ?? 0) > 1;
}
