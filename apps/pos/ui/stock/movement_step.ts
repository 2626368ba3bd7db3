// The one writer of stock_movements: every change of a batch's quantity, from any area, is a
// plan step made here. The database adds each stored movement to the batch's balance and
// refuses one that would take it below zero, so the step needs no guard of its own. The id
// comes from the caller and the insert is plain: a plan sent twice fails on the primary key
// instead of counting the stock twice.
import { queryStep, repeatedInsert, type DomainContext, type PlanStep } from '../data';
import { stockMovements } from '../data/schema';
import type { StockMovementType } from './stock_limits';

export interface NewMovement {
  id: string;
  batchId: string;
  productId: string;
  /** Base units; positive adds stock. */
  qtyBase: number;
  type: StockMovementType;
  refType?: string | null;
  refId?: string | null;
  userId?: string | null;
  reason?: string | null;
}

function movementRow(ctx: DomainContext, movement: NewMovement): typeof stockMovements.$inferInsert {
  return {
    id: movement.id,
    storeId: ctx.storeId,
    batchId: movement.batchId,
    productId: movement.productId,
    qtyBase: movement.qtyBase,
    type: movement.type,
    refType: movement.refType ?? null,
    refId: movement.refId ?? null,
    userId: movement.userId ?? null,
    reason: movement.reason ?? null,
    createdAt: ctx.clock.now(),
  };
}

export function movementStep(ctx: DomainContext, movement: NewMovement): PlanStep {
  return queryStep(ctx.db.insert(stockMovements).values(movementRow(ctx, movement)));
}

/** movementStep for the many movements of one plan (a sale's batches): their statement is rendered once. */
export function movementSteps(ctx: DomainContext): (movement: NewMovement) => PlanStep {
  const step = repeatedInsert((values: typeof stockMovements.$inferInsert) => ctx.db.insert(stockMovements).values(values));
  return (movement) => step(movementRow(ctx, movement));
}
