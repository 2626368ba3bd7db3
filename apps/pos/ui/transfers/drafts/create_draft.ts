// Starting a transfer: a draft addressed to another branch, with no lines and no number yet.
import { auditStep, contextAt, queryStep, validateInput, type DomainContext } from '../../data';
import { stockTransfers } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { assertCanTransfer } from './can_transfer';
import { TransferDraftInput } from './transfer_inputs';
import { readTransfer, runDraftPlan, type StockTransfer } from './transfer_reads';

export async function createTransferDraft(base: DomainContext, user: SessionUser, raw: TransferDraftInput): Promise<StockTransfer> {
  const ctx = contextAt(base, base.clock.now());
  await assertCanTransfer(ctx, user);
  const input = validateInput(TransferDraftInput, raw);
  const id = ctx.ids.newId();
  const now = ctx.clock.now();
  await runDraftPlan(ctx, id, [
    queryStep(
      ctx.db.insert(stockTransfers).values({
        id,
        storeId: ctx.storeId,
        transferNo: null,
        toStoreId: input.toStoreId,
        toStoreName: input.toStoreName,
        status: 'draft',
        note: input.note,
        totalCost: 0,
        createdBy: user.id,
        sentAt: null,
        cancelledAt: null,
        cloudStatus: 'local',
        receivedSummaryJson: null,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    auditStep(ctx, {
      userId: user.id,
      action: 'transfers.draft_created',
      entity: 'stock_transfers',
      entityId: id,
      details: { toStoreId: input.toStoreId, toStoreName: input.toStoreName },
    }),
  ]);
  return readTransfer(ctx, id);
}
