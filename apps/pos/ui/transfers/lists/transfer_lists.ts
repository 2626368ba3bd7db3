// The two lists of the transfers screen: this branch's transfers (drafts included, newest
// first) and the receipts of transfers it took in. Lines are counted in one read per page.
import { and, count, desc, eq, inArray, isNull, sum } from 'drizzle-orm';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { stockTransferLines, stockTransferReceiptLines, stockTransferReceipts, stockTransfers } from '../../data/schema';

export type TransferRow = typeof stockTransfers.$inferSelect;
export type ReceiptRow = typeof stockTransferReceipts.$inferSelect;

export interface OutgoingEntry {
  direction: 'outgoing';
  transfer: TransferRow;
  lineCount: number;
  qtyBase: number;
}

export interface IncomingEntry {
  direction: 'incoming';
  receipt: ReceiptRow;
  lineCount: number;
}

export type TransferDirection = 'outgoing' | 'incoming';

export interface ListTransfersOptions {
  direction?: TransferDirection;
  limit?: number;
  offset?: number;
}

/** The outgoing list's page size. */
export const OUTGOING_PAGE_SIZE = 50;

function checkedLimit(limit: number | undefined): number | undefined {
  if (limit === undefined) return undefined;
  if (!Number.isSafeInteger(limit) || limit < 1) {
    throw new DomainError(DomainErrorCode.VALIDATION, 'The transfer list limit must be a positive whole number', { limit });
  }
  return limit;
}

async function listOutgoing(ctx: DomainContext, limit: number | undefined, offset: number): Promise<OutgoingEntry[]> {
  const read = ctx.db
    .select()
    .from(stockTransfers)
    .where(and(eq(stockTransfers.storeId, ctx.storeId), isNull(stockTransfers.deletedAt)))
    .orderBy(desc(stockTransfers.createdAt), desc(stockTransfers.id))
    .$dynamic();
  const transfers = await (limit === undefined ? (offset > 0 ? read.limit(-1).offset(offset) : read) : read.limit(limit).offset(offset)).all();
  if (transfers.length === 0) return [];
  const lines = await ctx.db
    .select({ transferId: stockTransferLines.transferId, lineCount: count(), qtyBase: sum(stockTransferLines.qtyBase) })
    .from(stockTransferLines)
    .where(and(inArray(stockTransferLines.transferId, transfers.map((t) => t.id)), isNull(stockTransferLines.deletedAt)))
    .groupBy(stockTransferLines.transferId)
    .all();
  const byTransfer = new Map(lines.map((l) => [l.transferId, l]));
  return transfers.map((transfer) => {
    const l = byTransfer.get(transfer.id);
    return { direction: 'outgoing', transfer, lineCount: Number(l?.lineCount ?? 0), qtyBase: Number(l?.qtyBase ?? 0) };
  });
}

/** The newest receipts of this branch with their live line counts. */
export async function listIncoming(ctx: DomainContext, limit?: number): Promise<IncomingEntry[]> {
  const read = ctx.db
    .select()
    .from(stockTransferReceipts)
    .where(and(eq(stockTransferReceipts.storeId, ctx.storeId), isNull(stockTransferReceipts.deletedAt)))
    .orderBy(desc(stockTransferReceipts.createdAt), desc(stockTransferReceipts.id))
    .$dynamic();
  const receipts = await (limit === undefined ? read : read.limit(limit)).all();
  if (receipts.length === 0) return [];
  const lines = await ctx.db
    .select({ receiptId: stockTransferReceiptLines.receiptId, lineCount: count() })
    .from(stockTransferReceiptLines)
    .where(and(inArray(stockTransferReceiptLines.receiptId, receipts.map((r) => r.id)), isNull(stockTransferReceiptLines.deletedAt)))
    .groupBy(stockTransferReceiptLines.receiptId)
    .all();
  const byReceipt = new Map(lines.map((l) => [l.receiptId, Number(l.lineCount)]));
  return receipts.map((receipt) => ({ direction: 'incoming', receipt, lineCount: byReceipt.get(receipt.id) ?? 0 }));
}

export function listTransfers(ctx: DomainContext, options: ListTransfersOptions & { direction: 'incoming' }): Promise<IncomingEntry[]>;
export function listTransfers(ctx: DomainContext, options?: ListTransfersOptions & { direction?: 'outgoing' }): Promise<OutgoingEntry[]>;
export async function listTransfers(ctx: DomainContext, options: ListTransfersOptions = {}): Promise<OutgoingEntry[] | IncomingEntry[]> {
  const limit = checkedLimit(options.limit);
  if (options.direction === 'incoming') return listIncoming(ctx, limit);
  return listOutgoing(ctx, limit, options.offset ?? 0);
}

/** Live transfers of this branch (outgoing) or live receipts (incoming). */
export async function countTransfers(ctx: DomainContext, direction: TransferDirection = 'outgoing'): Promise<number> {
  const table = direction === 'incoming' ? stockTransferReceipts : stockTransfers;
  const row = await ctx.db
    .select({ n: count() })
    .from(table)
    .where(and(eq(table.storeId, ctx.storeId), isNull(table.deletedAt)))
    .get();
  return Number(row?.n ?? 0);
}
