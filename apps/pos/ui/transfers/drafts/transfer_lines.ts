// The lines of a draft: one per batch. Setting a line for a batch already on the draft replaces
// its quantity; removing one keeps its row, marked deleted. The reads each change checks are
// sent together and taken in the order of the checks, so a refusal is the one the first failing
// check gives.
import { and, eq, isNull } from 'drizzle-orm';

import {
  auditStep,
  contextAt,
  DomainError,
  DomainErrorCode,
  queryStep,
  readAhead,
  validateInput,
  type DomainContext,
  type PlanStep,
} from '../../data';
import { stockTransferLines } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { assertCanTransfer } from './can_transfer';
import { touchDraftStep } from './draft_touch';
import { TransferLineInput } from './transfer_inputs';
import { checkedBatch, liveLines, readDraft, runDraftPlan, type StockTransferLine } from './transfer_reads';

/**
 * Sets the line and answers its id, without reading the line back: for a caller that shows the
 * whole draft afterwards (adding a medicine sets a line per batch).
 */
export async function writeTransferLine(base: DomainContext, user: SessionUser, transferId: string, raw: TransferLineInput): Promise<string> {
  const ctx = contextAt(base, base.clock.now());
  await assertCanTransfer(ctx, user);
  const input = validateInput(TransferLineInput, raw);
  const draftRead = readAhead(readDraft(ctx, transferId));
  const batchRead = readAhead(checkedBatch(ctx, input.batchId));
  const linesRead = readAhead(liveLines(ctx, transferId));
  await draftRead();
  const { batch, balance } = await batchRead();
  if (input.qtyBase > balance) {
    throw new DomainError(DomainErrorCode.INSUFFICIENT_STOCK, `Only ${balance} in stock in batch ${batch.batchNo}`, {
      batchId: batch.id,
      available: balance,
    });
  }
  const now = ctx.clock.now();
  const existing = (await linesRead()).find((line) => line.batchId === batch.id);
  const lineId = existing?.id ?? ctx.ids.newId();
  const lineStep: PlanStep =
    existing !== undefined
      ? queryStep(
          ctx.db
            .update(stockTransferLines)
            .set({ qtyBase: input.qtyBase, unitCostBase: batch.unitCostBase, updatedAt: now })
            .where(
              and(
                eq(stockTransferLines.id, existing.id),
                eq(stockTransferLines.transferId, transferId),
                isNull(stockTransferLines.deletedAt),
              ),
            ),
          1,
        )
      : queryStep(
          ctx.db.insert(stockTransferLines).values({
            id: lineId,
            storeId: ctx.storeId,
            transferId,
            productId: batch.productId,
            batchId: batch.id,
            qtyBase: input.qtyBase,
            unitCostBase: batch.unitCostBase,
            snapshotJson: null,
            createdAt: now,
            updatedAt: now,
          }),
        );
  await runDraftPlan(ctx, transferId, [
    touchDraftStep(ctx, transferId),
    lineStep,
    auditStep(ctx, {
      userId: user.id,
      action: 'transfers.line_set',
      entity: 'stock_transfer_lines',
      entityId: lineId,
      details: { transferId, batchId: batch.id, qtyBase: input.qtyBase },
    }),
  ]);
  return lineId;
}

export async function setTransferLine(
  ctx: DomainContext,
  user: SessionUser,
  transferId: string,
  raw: TransferLineInput,
): Promise<StockTransferLine> {
  const lineId = await writeTransferLine(ctx, user, transferId, raw);
  const saved = await ctx.db.select().from(stockTransferLines).where(eq(stockTransferLines.id, lineId)).get();
  if (saved === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Transfer line not found');
  return saved;
}

export async function removeTransferLine(base: DomainContext, user: SessionUser, transferId: string, lineId: string): Promise<void> {
  const ctx = contextAt(base, base.clock.now());
  await assertCanTransfer(ctx, user);
  const linesRead = readAhead(liveLines(ctx, transferId));
  await readDraft(ctx, transferId);
  const line = (await linesRead()).find((l) => l.id === lineId);
  if (line === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Transfer line not found');
  const now = ctx.clock.now();
  await runDraftPlan(ctx, transferId, [
    touchDraftStep(ctx, transferId),
    queryStep(
      ctx.db
        .update(stockTransferLines)
        .set({ deletedAt: now, updatedAt: now })
        .where(
          and(eq(stockTransferLines.id, line.id), eq(stockTransferLines.transferId, transferId), isNull(stockTransferLines.deletedAt)),
        ),
      1,
    ),
    auditStep(ctx, {
      userId: user.id,
      action: 'transfers.line_removed',
      entity: 'stock_transfer_lines',
      entityId: line.id,
      details: { transferId, batchId: line.batchId },
    }),
  ]);
}
