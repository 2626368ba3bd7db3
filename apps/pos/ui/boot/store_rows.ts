// The two rows every store needs before anything else runs: its settings row and the built-in
// cash account. Made on the main PC at boot, in one plan, only when missing.
import { and, eq, isNull } from 'drizzle-orm';

import { queryStep, runPlan, type DomainContext, type PlanStep } from '../data';
import { paymentAccounts, store } from '../data/schema';

/** Which of the two rows exist; read apart so that the boot can ask it beside other reads. */
export interface StoreRowsPresent {
  store: boolean;
  cash: boolean;
}

export async function readStoreRowsPresent(ctx: DomainContext): Promise<StoreRowsPresent> {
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
  return { store: storeRow !== undefined, cash: cash !== undefined };
}

/** Inserts the rows `present` says are missing, in one plan; nothing is sent when both exist. */
export async function makeMissingStoreRows(ctx: DomainContext, present: StoreRowsPresent): Promise<void> {
  const now = ctx.clock.now();
  const steps: PlanStep[] = [];
  if (!present.store) {
    steps.push(queryStep(ctx.db.insert(store).values({ id: ctx.storeId, storeId: ctx.storeId, createdAt: now, updatedAt: now })));
  }
  if (!present.cash) {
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

export async function ensureStoreRows(ctx: DomainContext): Promise<void> {
  await makeMissingStoreRows(ctx, await readStoreRowsPresent(ctx));
}
