// The first step of every plan that changes a draft's lines: it moves the draft's updated_at and
// fails the plan when the transfer is no longer a live draft of this store.
import { and, eq, isNull } from 'drizzle-orm';

import { queryStep, type DomainContext, type PlanStep } from '../../data';
import { stockTransfers } from '../../data/schema';

export function touchDraftStep(ctx: DomainContext, transferId: string): PlanStep {
  return queryStep(
    ctx.db
      .update(stockTransfers)
      .set({ updatedAt: ctx.clock.now() })
      .where(
        and(
          eq(stockTransfers.id, transferId),
          eq(stockTransfers.storeId, ctx.storeId),
          eq(stockTransfers.status, 'draft'),
          isNull(stockTransfers.deletedAt),
        ),
      ),
    1,
  );
}
