// Taking a sent transfer back on this PC: the stock returns to its batches and the transfer is
// marked cancelled. This is allowed only while the cloud cannot hold the transfer (never offered
// to it) or once the cloud has cancelled it; otherwise the cloud must be asked first, and the
// refusal says so with `needsCloud`.
import { and, eq, isNull, or } from 'drizzle-orm';

import { auditStep, contextAt, DomainError, DomainErrorCode, queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { stockTransfers } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { movementStep } from '../../stock';
import { assertCanTransfer } from './can_transfer';
import { liveLines, readTransfer, type StockTransfer } from './transfer_reads';

type CancelFacts = Pick<StockTransfer, 'status' | 'cloudStatus' | 'registerAttemptedAt'>;

const refuse = (message: string, details: Record<string, unknown> = {}) =>
  new DomainError(DomainErrorCode.VALIDATION, message, details);

/** Why this transfer cannot be cancelled here now, or null when it can. */
export function transferCancelBlocker(row: CancelFacts): DomainError | null {
  if (row.status === 'cancelled') return refuse('This transfer is already cancelled');
  if (row.status !== 'sent') return refuse('Only a sent transfer can be cancelled');
  if (row.cloudStatus === 'received') return refuse('The other branch has already received this transfer');
  if (row.cloudStatus === 'receiving') return refuse('The other branch has started receiving this transfer');
  if (row.cloudStatus === 'cancelled' || (row.cloudStatus === 'local' && row.registerAttemptedAt === null)) return null;
  return refuse('This transfer may already be visible to the other branch. Cancel it through the cloud first', {
    cloudStatus: row.cloudStatus,
    needsCloud: true,
  });
}

export async function cancelTransfer(base: DomainContext, user: SessionUser, transferId: string): Promise<StockTransfer> {
  const ctx = contextAt(base, base.clock.now());
  await assertCanTransfer(ctx, user);
  const transfer = await readTransfer(ctx, transferId);
  const blocker = transferCancelBlocker(transfer);
  if (blocker !== null) throw blocker;
  const lines = await liveLines(ctx, transferId);
  const now = ctx.clock.now();
  const steps: PlanStep[] = [
    queryStep(
      ctx.db
        .update(stockTransfers)
        .set({ status: 'cancelled', cloudStatus: 'cancelled', cancelledAt: now, updatedAt: now })
        .where(
          and(
            eq(stockTransfers.id, transferId),
            eq(stockTransfers.storeId, ctx.storeId),
            eq(stockTransfers.status, 'sent'),
            isNull(stockTransfers.deletedAt),
            or(
              and(eq(stockTransfers.cloudStatus, 'local'), isNull(stockTransfers.registerAttemptedAt)),
              eq(stockTransfers.cloudStatus, 'cancelled'),
            ),
          ),
        ),
      1,
    ),
    ...lines.map((line) =>
      movementStep(ctx, {
        id: ctx.ids.newId(),
        batchId: line.batchId,
        productId: line.productId,
        qtyBase: line.qtyBase,
        type: 'transfer_in',
        refType: 'stock_transfer',
        refId: transferId,
        userId: user.id,
      }),
    ),
    auditStep(ctx, {
      userId: user.id,
      action: 'transfers.cancelled',
      entity: 'stock_transfers',
      entityId: transferId,
      details: { toStoreId: transfer.toStoreId, lineCount: lines.length, cloudStatus: transfer.cloudStatus },
    }),
  ];
  try {
    await runPlan(ctx.driver, steps);
  } catch (failure) {
    const now = await readTransfer(ctx, transferId).catch(() => null);
    throw (now === null ? null : transferCancelBlocker(now)) ?? failure;
  }
  return readTransfer(ctx, transferId);
}
