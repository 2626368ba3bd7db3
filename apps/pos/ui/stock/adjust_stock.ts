// A stock adjustment by hand: one movement of either sign on one batch, with its reason. A
// screen that lost the answer of an earlier try sends the same movementId again, and is told
// the adjustment was already saved instead of counting it twice.
import { z } from 'zod';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  runPlan,
  validateInput,
  type DomainContext,
} from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { batchQtyOnHand, getBatch } from './batch_reads';
import { getMovement } from './movement_reads';
import { movementStep } from './movement_step';
import { MAX_STOCK_QTY } from './stock_limits';

const CHOOSE_BATCH = 'Choose a batch';
const OUT_OF_RANGE = 'Quantity is out of range';
const ENTER_REASON = 'Enter a reason';

export const adjustmentInput = z.object({
  batchId: z.string({ required_error: CHOOSE_BATCH, invalid_type_error: CHOOSE_BATCH }).min(1, CHOOSE_BATCH),
  qtyBase: z
    .number({ required_error: OUT_OF_RANGE, invalid_type_error: OUT_OF_RANGE })
    .superRefine((qty, issues) => {
      if (!Number.isInteger(qty) || Math.abs(qty) > MAX_STOCK_QTY) {
        issues.addIssue({ code: z.ZodIssueCode.custom, message: OUT_OF_RANGE });
      } else if (qty === 0) {
        issues.addIssue({ code: z.ZodIssueCode.custom, message: 'Enter a non-zero quantity' });
      }
    }),
  reason: z
    .string({ required_error: ENTER_REASON, invalid_type_error: ENTER_REASON })
    .trim()
    .min(3, ENTER_REASON)
    .max(200, 'Reason is too long'),
  movementId: z.string().trim().min(1).max(64).optional(),
});

export type AdjustmentInput = z.input<typeof adjustmentInput>;

/** Throws ADJUSTMENT_ALREADY_SAVED when the store already holds a movement with this id. */
async function refuseSavedMovement(ctx: DomainContext, movementId: string): Promise<void> {
  const saved = await getMovement(ctx, movementId);
  if (saved !== null) {
    throw new DomainError(DomainErrorCode.ADJUSTMENT_ALREADY_SAVED, 'This stock adjustment was already saved', {
      movementId,
      qtyBase: saved.qtyBase,
    });
  }
}

/** Saves the adjustment and answers the id of its movement. */
export async function adjustStock(ctx: DomainContext, actor: SessionUser, raw: AdjustmentInput): Promise<string> {
  assertPermission(actor, 'adjust_stock');
  const input = validateInput(adjustmentInput, raw);
  if (input.movementId !== undefined) await refuseSavedMovement(ctx, input.movementId);
  const batch = await getBatch(ctx, input.batchId);
  if (input.qtyBase < 0) {
    // Only the friendly early refusal: the database refuses any plan that goes below zero.
    const onHand = await batchQtyOnHand(ctx, batch.id);
    if (onHand + input.qtyBase < 0) {
      throw new DomainError(DomainErrorCode.VALIDATION, 'Not enough stock in this batch', {
        fieldErrors: { qtyBase: [`Only ${onHand} in stock`] },
      });
    }
  }
  const movementId = input.movementId ?? ctx.ids.newId();
  try {
    await runPlan(ctx.driver, [
      movementStep(ctx, {
        id: movementId,
        batchId: batch.id,
        productId: batch.productId,
        qtyBase: input.qtyBase,
        type: 'adjustment',
        userId: actor.id,
        reason: input.reason,
      }),
      auditStep(ctx, {
        userId: actor.id,
        action: 'inventory.stock_adjusted',
        entity: 'batches',
        entityId: batch.id,
        details: { qtyBase: input.qtyBase, reason: input.reason },
      }),
    ]);
  } catch (failure) {
    // An earlier try of the same adjustment was saved between our lookup and this plan.
    if (input.movementId !== undefined && failure instanceof Error && failure.message.includes('stock_movements.id')) {
      await refuseSavedMovement(ctx, input.movementId);
    }
    throw failure;
  }
  return movementId;
}
