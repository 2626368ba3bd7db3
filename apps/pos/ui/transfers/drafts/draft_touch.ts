// The first step of every plan that changes a draft's lines: it moves the draft's updated_at and
// fails the plan when the transfer is no longer a live draft of this store.
import { and, eq, isNull, type SQL } from 'drizzle-orm';

import { queryStep, type DomainContext, type PlanStep } from '../../data';
import { stockTransfers } from '../../data/schema';

/** The condition every write to a draft is guarded on: still a live draft of this store. */
export function liveDraftOf(ctx: DomainContext, transferId: string): SQL {
  return and(
    eq(stockTransfers.id, transferId),
    eq(stockTransfers.storeId, ctx.storeId),
    eq(stockTransfers.status, 'draft'),
    isNull(stockTransfers.deletedAt),
  ) as SQL;
}

export function touchDraftStep(ctx: DomainContext, transferId: string): PlanStep {
  return queryStep(ctx.db.update(stockTransfers).set({ updatedAt: ctx.clock.now() }).where(liveDraftOf(ctx, transferId)), 1);
}
