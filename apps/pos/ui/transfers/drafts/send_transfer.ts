// Sending a draft: it gets its TRF number, every line takes its stock out of its batch and is
// frozen with a snapshot for the receiving branch, and the total cost is fixed, all in one plan.
// The plan is guarded on what was read: the draft still a draft with the same number of lines,
// each line with the same quantity; the database refuses a movement that would take a batch
// below zero. A failed send is explained by what changed underneath.
import { and, eq, inArray, isNull, sql } from 'drizzle-orm';

import {
  auditStep,
  contextAt,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  type DomainContext,
  type PlanStep,
} from '../../data';
import { batches, products, stockTransferLines, stockTransfers } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { allocateDocumentNumber, documentYear } from '../../sell';
import { costValue, movementStep, type Batch } from '../../stock';
import { assertCanTransfer } from './can_transfer';
import { liveDraftOf } from './draft_touch';
import { buildLineSnapshot, readSnapshotParts } from './line_snapshot';
import {
  batchRefusal,
  liveLines,
  notADraft,
  readBalances,
  readDraft,
  readTransfer,
  transferNotFound,
  type StockTransfer,
} from './transfer_reads';

/** The most lines one transfer carries: the cloud takes no more in one transfer. */
export const MAX_TRANSFER_LINES = 1_000;

async function readBatches(ctx: DomainContext, batchIds: readonly string[]): Promise<Map<string, Batch>> {
  const rows = await ctx.db
    .select()
    .from(batches)
    .where(and(inArray(batches.id, [...new Set(batchIds)]), eq(batches.storeId, ctx.storeId), isNull(batches.deletedAt)));
  return new Map(rows.map((b) => [b.id, b]));
}

async function readProducts(ctx: DomainContext, productIds: readonly string[]) {
  const rows = await ctx.db
    .select({
      id: products.id,
      name: products.name,
      strength: products.strength,
      dosageForm: products.dosageForm,
      manufacturerId: products.manufacturerId,
      masterId: products.masterId,
    })
    .from(products)
    .where(and(inArray(products.id, [...new Set(productIds)]), eq(products.storeId, ctx.storeId), isNull(products.deletedAt)));
  return new Map(rows.map((p) => [p.id, p]));
}

/**
 * Why the send plan failed, when the data says so: the transfer gone or no longer a draft, or a
 * line now above what its batch holds. Otherwise the failure itself.
 */
async function explainFailedSend(ctx: DomainContext, transferId: string, failure: unknown): Promise<unknown> {
  try {
    const row = await ctx.db
      .select({ status: stockTransfers.status, deletedAt: stockTransfers.deletedAt })
      .from(stockTransfers)
      .where(and(eq(stockTransfers.id, transferId), eq(stockTransfers.storeId, ctx.storeId)))
      .get();
    if (row === undefined || row.deletedAt !== null) return transferNotFound();
    const refusal = notADraft(row);
    if (refusal !== null) return refusal;
    const lines = await liveLines(ctx, transferId);
    const balances = await readBalances(ctx, lines.map((l) => l.batchId));
    for (const line of lines) {
      const available = balances.get(line.batchId) ?? 0;
      if (line.qtyBase > available) {
        return new DomainError(DomainErrorCode.INSUFFICIENT_STOCK, `Only ${available} left in this batch`, {
          batchId: line.batchId,
          available,
        });
      }
    }
  } catch {
    // The explanation could not be read: the failure speaks for itself.
  }
  return failure;
}

export async function sendTransfer(base: DomainContext, user: SessionUser, transferId: string): Promise<StockTransfer> {
  const now = base.clock.now();
  const ctx = contextAt(base, now);
  await assertCanTransfer(ctx, user);
  const draft = await readDraft(ctx, transferId);
  const lines = await liveLines(ctx, transferId);
  if (lines.length === 0) throw new DomainError(DomainErrorCode.VALIDATION, 'Add at least one line before sending');
  if (lines.length > MAX_TRANSFER_LINES) {
    throw new DomainError(
      DomainErrorCode.VALIDATION,
      'A transfer can carry at most 1,000 lines. Send the rest in another transfer.',
      { lineCount: lines.length, maxLines: MAX_TRANSFER_LINES },
    );
  }
  const batchIds = lines.map((l) => l.batchId);
  const [batchRows, balances, productRows] = await Promise.all([
    readBatches(ctx, batchIds),
    readBalances(ctx, batchIds),
    readProducts(ctx, lines.map((l) => l.productId)),
  ]);
  const parts = await readSnapshotParts(ctx, [...productRows.values()]);

  let totalCost = 0;
  const lineSteps: PlanStep[] = [];
  for (const line of lines) {
    const batch = batchRows.get(line.batchId);
    if (batch === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Batch not found');
    const refusal = batchRefusal(batch, now);
    if (refusal !== null) throw refusal;
    const available = balances.get(batch.id) ?? 0;
    if (line.qtyBase > available) {
      throw new DomainError(DomainErrorCode.INSUFFICIENT_STOCK, `Only ${available} left in batch ${batch.batchNo}`, {
        batchId: batch.id,
        available,
      });
    }
    const product = productRows.get(line.productId);
    if (product === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Product not found');
    const snapshot = buildLineSnapshot(product, batch, parts);
    totalCost += costValue(line.qtyBase, batch.unitCostBase);
    lineSteps.push(
      queryStep(
        ctx.db
          .update(stockTransferLines)
          .set({ unitCostBase: batch.unitCostBase, snapshotJson: JSON.stringify(snapshot), updatedAt: now })
          .where(
            and(
              eq(stockTransferLines.id, line.id),
              eq(stockTransferLines.transferId, transferId),
              eq(stockTransferLines.qtyBase, line.qtyBase),
              isNull(stockTransferLines.deletedAt),
            ),
          ),
        1,
      ),
      movementStep(ctx, {
        id: ctx.ids.newId(),
        batchId: batch.id,
        productId: line.productId,
        qtyBase: -line.qtyBase,
        type: 'transfer_out',
        refType: 'stock_transfer',
        refId: transferId,
        userId: user.id,
      }),
    );
  }

  const number = allocateDocumentNumber('transfer', documentYear(now), 'TRF');
  const liveLineCount = sql`(select count(*) from ${stockTransferLines} where ${stockTransferLines.transferId} = ${transferId} and ${stockTransferLines.deletedAt} is null)`;
  const steps: PlanStep[] = [
    ...number.steps,
    queryStep(
      ctx.db
        .update(stockTransfers)
        .set({ transferNo: number.numberSql, totalCost, status: 'sent', cloudStatus: 'local', sentAt: now, updatedAt: now })
        .where(
          and(liveDraftOf(ctx, transferId), eq(liveLineCount, lines.length)),
        ),
      1,
    ),
    ...lineSteps,
    auditStep(ctx, {
      userId: user.id,
      action: 'transfers.sent',
      entity: 'stock_transfers',
      entityId: transferId,
      details: { toStoreId: draft.toStoreId, lineCount: lines.length, totalCost },
    }),
  ];
  try {
    await runPlan(ctx.driver, steps);
  } catch (failure) {
    throw await explainFailedSend(ctx, transferId, failure);
  }
  return readTransfer(ctx, transferId);
}
