// The two rows every store needs before anything else runs: its settings row and the built-in
// cash account. Made on the main PC at boot, in one plan, only when missing.
import { and, eq, isNull } from 'drizzle-orm';

import { queryStep, runPlan, type DomainContext, type PlanStep } from '../data';
import { paymentAccounts, store } from '../data/schema';

export async function ensureStoreRows(ctx: DomainContext): Promise<void> {
  const now = ctx.clock.now();
  const [storeRow, cash] = await Promise.all([
    ctx.db.select({ id: store.id }).from(store).where(eq(store.storeId, ctx.storeId)).get(),
    ctx.db
      .select({ id: paymentAccounts.id })
      .from(paymentAccounts)
      .where(
        and(eq(paymentAccounts.storeId, ctx.storeId), eq(paymentAccounts.isSystem, true), isNull(paymentAccounts.deletedAt)),
      )
      .get(),
  ]);
  const steps: PlanStep[] = [];
  if (storeRow === undefined) {
    steps.push(queryStep(ctx.db.insert(store).values({ id: ctx.storeId, storeId: ctx.storeId, createdAt: now, updatedAt: now })));
  }
  if (cash === undefined) {
    steps.push(
      queryStep(
        ctx.db.insert(paymentAccounts).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          name: 'Cash',
          type: 'cash',
          isSystem: true,
          sortOrder: 0,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }
  await runPlan(ctx.driver, steps);
}
