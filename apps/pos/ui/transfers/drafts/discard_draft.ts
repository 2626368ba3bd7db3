// Throwing a draft away: the draft is marked deleted and no longer listed. Its lines keep their
// rows and no stock moves, since a draft never took any.
import { auditStep, contextAt, queryStep, type DomainContext } from '../../data';
import { stockTransfers } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { assertCanTransfer } from './can_transfer';
import { liveDraftOf } from './draft_touch';
import { liveLines, readDraft, runDraftPlan } from './transfer_reads';

export async function discardTransferDraft(base: DomainContext, user: SessionUser, transferId: string): Promise<void> {
  const ctx = contextAt(base, base.clock.now());
  await assertCanTransfer(ctx, user);
  const draft = await readDraft(ctx, transferId);
  const lineCount = (await liveLines(ctx, transferId)).length;
  const now = ctx.clock.now();
  await runDraftPlan(ctx, transferId, [
    queryStep(
      ctx.db
        .update(stockTransfers)
        .set({ deletedAt: now, updatedAt: now })
        .where(liveDraftOf(ctx, transferId)),
      1,
    ),
    auditStep(ctx, {
      userId: user.id,
      action: 'transfers.draft_discarded',
      entity: 'stock_transfers',
      entityId: transferId,
      details: { toStoreId: draft.toStoreId, toStoreName: draft.toStoreName, lineCount },
    }),
  ]);
}
