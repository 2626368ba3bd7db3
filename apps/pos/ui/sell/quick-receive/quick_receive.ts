// Quick receive: stock that arrived is entered at the counter as a new batch with an opening
// movement, so a short line can be sold at once. An owner action: a cashier passes the owner
// who approved it.
import { and, eq, isNull } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  contextAt,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
} from '../../data';
import { batches } from '../../data/schema';
import { productLabel } from '../../kit/format/text';
import type { SessionUser } from '../../kit/store/session_user';
import { getProduct, liveUnits, MAX_STOCK_QTY, movementStep, unitCostBase } from '../../stock';
import { unitOfProduct } from '../unit_of_product';
import { QuickReceiveInput } from './quick_receive_input';

export const QUICK_RECEIVE_REASON = 'Quick receive at the counter';

async function batchExists(ctx: DomainContext, productId: string, batchNo: string): Promise<boolean> {
  const row = await ctx.db
    .select({ id: batches.id })
    .from(batches)
    .where(and(eq(batches.storeId, ctx.storeId), eq(batches.productId, productId), eq(batches.batchNo, batchNo), isNull(batches.deletedAt)))
    .get();
  return row !== undefined;
}

/** Saves the batch and its stock; answers the new batch's id. */
export async function quickReceive(ctx: DomainContext, approver: SessionUser, raw: QuickReceiveInput): Promise<string> {
  assertPermission(approver, 'quick_receive');
  const input = validateInput(QuickReceiveInput, raw);
  const product = await getProduct(ctx, input.productId);
  const unit = unitOfProduct(await liveUnits(ctx, product.id), input.unitId);
  const qtyBase = input.qty * unit.factor;
  if (qtyBase > MAX_STOCK_QTY) {
    throw new DomainError(DomainErrorCode.VALIDATION, 'Quantity is more stock than the app can handle in one line', {
      fieldErrors: { qty: ['Quantity is too large'] },
    });
  }
  if (await batchExists(ctx, product.id, input.batchNo)) {
    const name = productLabel(product.name, product.strength);
    throw new DomainError(DomainErrorCode.CONFLICT, `Batch ${input.batchNo} already exists for ${name}. Adjust it in Inventory instead`, {
      fieldErrors: { batchNo: ['This batch already exists'] },
    });
  }
  // Cost of one pack at the trade price, with nothing else bought alongside it.
  const unitCost =
    input.tradePrice === null
      ? 0
      : unitCostBase({ qty: 1, bonusQty: 0, packFactor: unit.factor, tradePrice: input.tradePrice, discountBps: 0, tax: 0 });
  const at = contextAt(ctx, ctx.clock.now());
  const now = at.clock.now();
  const batchId = ctx.ids.newId();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(batches).values({
        id: batchId,
        storeId: ctx.storeId,
        productId: product.id,
        batchNo: input.batchNo,
        expiry: input.expiry,
        packUnitId: unit.id,
        mrpPerPack: input.mrp,
        tradePricePerPack: input.tradePrice ?? 0,
        unitCostBase: unitCost,
        status: 'active',
        createdAt: now,
        updatedAt: now,
      }),
    ),
    movementStep(at, {
      id: ctx.ids.newId(),
      batchId,
      productId: product.id,
      qtyBase,
      type: 'opening',
      userId: approver.id,
      reason: QUICK_RECEIVE_REASON,
    }),
    auditStep(at, {
      userId: approver.id,
      action: 'inventory.quick_receive',
      entity: 'batches',
      entityId: batchId,
      details: { productId: product.id, qtyBase },
    }),
  ]);
  return batchId;
}
