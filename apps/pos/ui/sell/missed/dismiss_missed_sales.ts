// Dismissing a name from "asked for, not in your list": every live product-less missed sale of
// that name, in any letter case, is soft-deleted. Names are compared here, not in SQL, because
// SQLite's lower() folds ASCII only; the rows are read first and removed by id.
import { and, eq, inArray, isNull } from 'drizzle-orm';

import { assertPermission, auditStep, contextAt, queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { missedSales } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';

export async function dismissMissedSales(ctx: DomainContext, user: SessionUser, name: string): Promise<void> {
  assertPermission(user, 'manage_products');
  const key = name.trim().toLowerCase();
  if (key === '') return;
  const live = and(eq(missedSales.storeId, ctx.storeId), isNull(missedSales.productId), isNull(missedSales.deletedAt));
  const rows = await ctx.db.select({ id: missedSales.id, name: missedSales.name }).from(missedSales).where(live).all();
  const ids = rows.filter((row) => row.name.trim().toLowerCase() === key).map((row) => row.id);
  const at = contextAt(ctx, ctx.clock.now());
  const now = at.clock.now();
  const steps: PlanStep[] = [];
  // No change count: a row another PC dismissed meanwhile is simply left as it is.
  if (ids.length > 0) {
    const ending = ctx.db.update(missedSales).set({ deletedAt: now, updatedAt: now });
    steps.push(queryStep(ending.where(and(live, inArray(missedSales.id, ids)))));
  }
  steps.push(
    auditStep(at, { userId: user.id, action: 'sale.missed_dismissed', entity: 'missed_sales', entityId: ctx.storeId, details: { name } }),
  );
  await runPlan(ctx.driver, steps);
}
