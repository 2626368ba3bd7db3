// Figures about stock sent between branches that the reports and the audit log read: what is
// on its way, what a received transfer lost, and whether the store uses transfers at all.
import { and, count, eq, isNull, ne, sum } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { stockTransferReceipts, stockTransfers } from '../data/schema';

export interface StockInTransit {
  count: number;
  cost: number;
}

/** Sent transfers the other branch has not received yet, and their cost in paisa. */
export async function stockInTransit(ctx: DomainContext): Promise<StockInTransit> {
  const [row] = await ctx.db
    .select({ count: count(), cost: sum(stockTransfers.totalCost) })
    .from(stockTransfers)
    .where(
      and(
        eq(stockTransfers.storeId, ctx.storeId),
        isNull(stockTransfers.deletedAt),
        eq(stockTransfers.status, 'sent'),
        ne(stockTransfers.cloudStatus, 'received'),
      ),
    );
  return { count: Number(row?.count ?? 0), cost: Number(row?.cost ?? 0) };
}

/**
 * The cost lost on receipt, read from a sent transfer's received summary. The summary comes back
 * from the other branch, so anything but a positive whole number of paisa counts as no loss.
 */
export function receivedLossOf(summaryJson: string | null | undefined): number {
  if (!summaryJson) return 0;
  let summary: unknown;
  try {
    summary = JSON.parse(summaryJson);
  } catch {
    return 0;
  }
  if (typeof summary !== 'object' || summary === null) return 0;
  const lost = (summary as { totalCostLost?: unknown }).totalCostLost;
  return typeof lost === 'number' && Number.isSafeInteger(lost) && lost > 0 ? lost : 0;
}

/** True once the store has a transfer past its draft (sent or cancelled), or has received one. */
export async function transfersInUse(ctx: DomainContext): Promise<boolean> {
  const sent = await ctx.db
    .select({ id: stockTransfers.id })
    .from(stockTransfers)
    .where(and(eq(stockTransfers.storeId, ctx.storeId), isNull(stockTransfers.deletedAt), ne(stockTransfers.status, 'draft')))
    .limit(1);
  if (sent.length > 0) return true;
  const received = await ctx.db
    .select({ id: stockTransferReceipts.id })
    .from(stockTransferReceipts)
    .where(and(eq(stockTransferReceipts.storeId, ctx.storeId), isNull(stockTransferReceipts.deletedAt)))
    .limit(1);
  return received.length > 0;
}

/** The transfers screen's names for the same figures: one rule each, shared with the reports. */
export const receivedShortCost = receivedLossOf;
export const hasTransferHistory = transfersInUse;

/** The cost of what is on its way to other branches. */
export async function inTransitCost(ctx: DomainContext): Promise<number> {
  return (await stockInTransit(ctx)).cost;
}
