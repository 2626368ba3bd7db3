// Blocking, recalling and releasing a batch. Only active batches sell; the stock of the others
// stays counted until it is written off. The update is guarded by the status just read, so a
// change made meanwhile on another PC fails the plan instead of being overwritten.
import { and, eq } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  type DomainContext,
} from '../data';
import { BATCH_STATUSES, batches } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { getBatch } from './batch_reads';

export type BatchStatus = (typeof BATCH_STATUSES)[number];

const isBatchStatus = (value: string): value is BatchStatus => (BATCH_STATUSES as readonly string[]).includes(value);

export async function setBatchStatus(
  ctx: DomainContext,
  actor: SessionUser,
  batchId: string,
  status: string,
  reason = '',
): Promise<void> {
  assertPermission(actor, 'adjust_stock');
  if (!isBatchStatus(status)) throw new DomainError(DomainErrorCode.VALIDATION, 'Unknown batch status');
  const batch = await getBatch(ctx, batchId);
  if (batch.status === status) return;
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(batches)
        .set({ status, updatedAt: ctx.clock.now() })
        .where(and(eq(batches.id, batch.id), eq(batches.storeId, ctx.storeId), eq(batches.status, batch.status))),
      1,
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'inventory.batch_status_changed',
      entity: 'batches',
      entityId: batch.id,
      details: { from: batch.status, to: status, reason },
    }),
  ]);
}
