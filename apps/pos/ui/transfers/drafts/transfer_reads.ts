// The reads every draft operation starts from: the transfer and its live lines, a batch checked
// for sending, and a plan on a draft whose failure is explained by what changed underneath.
import { and, asc, eq, inArray, isNull } from 'drizzle-orm';

import { DomainError, DomainErrorCode, readAhead, runPlan, type DomainContext, type PlanStep } from '../../data';
import { batchBalances, stockTransferLines, stockTransfers } from '../../data/schema';
import { batchQtyOnHand, formatExpiry, getBatch, isExpired, type Batch } from '../../stock';

export type StockTransfer = typeof stockTransfers.$inferSelect;
export type StockTransferLine = typeof stockTransferLines.$inferSelect;

export function transferNotFound(): DomainError {
  return new DomainError(DomainErrorCode.NOT_FOUND, 'Transfer not found');
}

/** The live transfer of this store, else NOT_FOUND. */
export async function readTransfer(ctx: DomainContext, id: string): Promise<StockTransfer> {
  const row = await ctx.db
    .select()
    .from(stockTransfers)
    .where(and(eq(stockTransfers.id, id), eq(stockTransfers.storeId, ctx.storeId), isNull(stockTransfers.deletedAt)))
    .get();
  if (row === undefined) throw transferNotFound();
  return row;
}

/** The refusal of a draft operation on a transfer that is no longer a draft, or null. */
export function notADraft(row: Pick<StockTransfer, 'status'>): DomainError | null {
  if (row.status === 'draft') return null;
  return new DomainError(
    DomainErrorCode.VALIDATION,
    row.status === 'sent' ? 'This transfer has already been sent' : 'This transfer was cancelled',
  );
}

/** The live draft of this store, else NOT_FOUND or the not-a-draft refusal. */
export async function readDraft(ctx: DomainContext, id: string): Promise<StockTransfer> {
  const row = await readTransfer(ctx, id);
  const refusal = notADraft(row);
  if (refusal !== null) throw refusal;
  return row;
}

/** The transfer's live lines, oldest first. */
export async function liveLines(ctx: DomainContext, transferId: string): Promise<StockTransferLine[]> {
  return ctx.db
    .select()
    .from(stockTransferLines)
    .where(and(eq(stockTransferLines.transferId, transferId), isNull(stockTransferLines.deletedAt)))
    .orderBy(asc(stockTransferLines.createdAt), asc(stockTransferLines.id));
}

/** The balances of the given batches; a batch without a balance row is absent (it holds 0). */
export async function readBalances(ctx: DomainContext, batchIds: readonly string[]): Promise<Map<string, number>> {
  if (batchIds.length === 0) return new Map();
  const rows = await ctx.db
    .select({ batchId: batchBalances.batchId, qty: batchBalances.qtyOnHand })
    .from(batchBalances)
    .where(inArray(batchBalances.batchId, [...new Set(batchIds)]));
  return new Map(rows.map((r) => [r.batchId, r.qty]));
}

/** Refuses a batch that may not leave the store: not active, or expired at `now`. */
export function batchRefusal(batch: Pick<Batch, 'id' | 'batchNo' | 'status' | 'expiry'>, now: number): DomainError | null {
  if (batch.status !== 'active') {
    return new DomainError(DomainErrorCode.VALIDATION, `Batch ${batch.batchNo} is ${batch.status} and cannot be transferred`, {
      batchId: batch.id,
    });
  }
  if (isExpired(batch.expiry, now)) {
    return new DomainError(
      DomainErrorCode.VALIDATION,
      `Batch ${batch.batchNo} expired on ${formatExpiry(batch.expiry)} and cannot be transferred`,
      { batchId: batch.id },
    );
  }
  return null;
}

/** The live batch of this store that may be sent now, with its balance (0 without a balance row). */
export async function checkedBatch(ctx: DomainContext, batchId: string): Promise<{ batch: Batch; balance: number }> {
  // The batch is read by this id: its balance may be asked for at once.
  const balanceRead = readAhead(batchQtyOnHand(ctx, batchId));
  const batch = await getBatch(ctx, batchId);
  const refusal = batchRefusal(batch, ctx.clock.now());
  if (refusal !== null) throw refusal;
  return { batch, balance: await balanceRead() };
}

/**
 * Runs a plan on a draft. When it fails, the transfer is read again: discarded meanwhile, or
 * sent or cancelled meanwhile, says so; any other failure (a guard that found another count
 * among them) is passed on as it came.
 */
export async function runDraftPlan(ctx: DomainContext, transferId: string, steps: readonly PlanStep[]): Promise<void> {
  try {
    await runPlan(ctx.driver, steps);
  } catch (failure) {
    const now = await ctx.db
      .select({ status: stockTransfers.status, deletedAt: stockTransfers.deletedAt })
      .from(stockTransfers)
      .where(eq(stockTransfers.id, transferId))
      .get()
      .catch(() => undefined);
    if (now !== undefined && now.deletedAt !== null) throw transferNotFound();
    const refusal = now === undefined ? null : notADraft(now);
    throw refusal ?? failure;
  }
}
