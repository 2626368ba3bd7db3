// The cashiers the owner allowed to open the live-sales screen (owners always may), kept as a
// JSON list of user ids in app_meta, and who may open it now. The shell reads the answer again
// whenever the address or the session changes; the live sales read checks it on every call.
import { eq } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { appMeta } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';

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

export async function canViewLiveSales(ctx: DomainContext, user: Pick<SessionUser, 'id' | 'role'>): Promise<boolean> {
  if (user.role === 'owner') return true;
  return (await listLiveSalesViewers(ctx)).includes(user.id);
}
