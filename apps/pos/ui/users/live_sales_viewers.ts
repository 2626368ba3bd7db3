// The cashiers the owner allowed to open the live-sales screen (owners always may), kept as a
// JSON list of user ids in app_meta.
import { eq } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { appMeta } from '../data/schema';

export async function listLiveSalesViewers(ctx: DomainContext): Promise<string[]> {
  const row = await ctx.db.select({ value: appMeta.value }).from(appMeta).where(eq(appMeta.key, 'live_sales_viewers')).get();
  if (row === undefined) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(row.value);
  } catch {
    return [];
  }
  return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : [];
}

export const liveSalesViewers = listLiveSalesViewers;
