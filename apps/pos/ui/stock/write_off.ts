// Writing a batch's stock off, all of it by default: expired, blocked or recalled stock stays
// counted until this takes it out. The audit row keeps what the stock had cost.
import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  runPlan,
  type DomainContext,
} from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { batchQtyOnHand, getBatch, type Batch } from './batch_reads';
import { movementStep } from './movement_step';
import { costValue } from './unit_cost';

const NO_STOCK = 'This batch has no stock to write off';

async function batchWithStock(ctx: DomainContext, batchId: string): Promise<{ batch: Batch; onHand: number }> {
  const batch = await getBatch(ctx, batchId).catch((failure: unknown) => {
    if (failure instanceof DomainError && failure.code === DomainErrorCode.NOT_FOUND) {
      throw new DomainError(DomainErrorCode.VALIDATION, NO_STOCK);
    }
    throw failure;
  });
  const onHand = await batchQtyOnHand(ctx, batch.id);
  if (onHand <= 0) throw new DomainError(DomainErrorCode.VALIDATION, NO_STOCK);
  return { batch, onHand };
}

/** Writes off `qtyBase` (all on hand when absent) and answers the id of the movement. */
export async function writeOffBatch(
  ctx: DomainContext,
  actor: SessionUser,
  batchId: string,
  input: { qtyBase?: number; reason?: string } = {},
): Promise<string> {
  assertPermission(actor, 'adjust_stock');
  const { batch, onHand } = await batchWithStock(ctx, batchId);
  const qty = input.qtyBase ?? onHand;
  if (!Number.isInteger(qty) || qty < 1 || qty > onHand) {
    throw new DomainError(DomainErrorCode.VALIDATION, `Write off between 1 and ${onHand}`);
  }
  const reason = input.reason?.trim() || 'Expired';
  const movementId = ctx.ids.newId();
  await runPlan(ctx.driver, [
    movementStep(ctx, {
      id: movementId,
      batchId: batch.id,
      productId: batch.productId,
      qtyBase: -qty,
      type: 'expiry_writeoff',
      userId: actor.id,
      reason,
    }),
    auditStep(ctx, {
      userId: actor.id,
      action: 'inventory.expiry_writeoff',
      entity: 'batches',
      entityId: batch.id,
      details: { qtyBase: qty, reason, costValue: costValue(qty, batch.unitCostBase) },
    }),
  ]);
  return movementId;
}
