// Moving a store through its setup: storing the next step of the wizard and marking the store
// as set up once, at the end.
import { and, eq, isNull } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  GuardFailedError,
  queryStep,
  runPlan,
  type DomainContext,
  type PlanStep,
} from '../data';
import { appMeta, store } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { loadStoreSettings } from '../kit/store/store_settings';
import type { StoredSetupStep } from './setup_step';

/** The step that stores the wizard's next step (insert or update). */
export function setupStepUpsert(ctx: DomainContext, step: StoredSetupStep): PlanStep {
  return queryStep(
    ctx.db
      .insert(appMeta)
      .values({ key: 'setup_step', value: step })
      .onConflictDoUpdate({ target: appMeta.key, set: { value: step } }),
  );
}

/** One plan, one upsert; no audit row. */
export async function saveSetupStep(ctx: DomainContext, step: StoredSetupStep): Promise<void> {
  await runPlan(ctx.driver, [setupStepUpsert(ctx, step)]);
}

/**
 * Marks the store as set up, once. A store already set up is left alone; the update is guarded
 * so that two overlapping calls still write a single "setup.completed" row: the later plan
 * finds no row to change and, being all-or-nothing, writes nothing.
 */
export async function completeSetup(ctx: DomainContext, actor: SessionUser): Promise<void> {
  assertPermission(actor, 'manage_settings');
  const settings = await loadStoreSettings(ctx);
  if (settings.setupCompletedAt !== null) return;
  const now = ctx.clock.now();
  try {
    await runPlan(ctx.driver, [
      queryStep(
        ctx.db
          .update(store)
          .set({ setupCompletedAt: now, updatedAt: now })
          .where(and(eq(store.storeId, ctx.storeId), isNull(store.setupCompletedAt))),
        1,
      ),
      auditStep(ctx, { userId: actor.id, action: 'setup.completed', entity: 'store', entityId: ctx.storeId }),
    ]);
  } catch (failure) {
    // Only the update carries a guard: another call marked the store first.
    if (failure instanceof GuardFailedError) return;
    throw failure;
  }
}
