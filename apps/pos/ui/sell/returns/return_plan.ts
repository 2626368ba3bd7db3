// The write plan of a checked return, sent as one db_batch: the return's number, the return
// row, per returned line its row and stock movements, the credit to the customer's account and
// the audit row. Build it with a context whose clock is stopped at the return time
// (contextAt): every row then carries that one time and the number the year of it.
//
// A return line is inserted only while the sale line's returned sums are still those its
// refund was priced from. Two PCs returning the last units of a line at once both pass the
// checks; the second plan then inserts nothing at that step, its guard fails, and the whole
// plan with it, so a line is never returned or refunded past what was sold.
import { auditStep, queryStep, sqlStep, type DomainContext, type PlanStep } from '../../data';
import { customerLedger, saleReturns } from '../../data/schema';
import { movementStep } from '../../stock';
import { allocateDocumentNumber, documentYear } from '../document_numbers';
import type { SaleDetail } from '../sale_detail';
import type { PricedReturnLine } from './return_lines';

export interface CheckedReturn {
  returnId: string;
  sale: SaleDetail['sale'];
  lines: PricedReturnLine[];
  /** null: credit to the sale's customer. */
  refundAccountId: string | null;
  reason: string;
  cashierId: string;
  approverId: string;
  shiftId: string | null;
}

export interface ReturnPlan {
  steps: PlanStep[];
  /** The indexes of the guarded return-line inserts. */
  lineStepIndexes: number[];
}

const DAMAGED = 'Returned damaged';

// Written out because the insert takes its values from a select guarded by a condition.
const GUARDED_LINE_INSERT =
  'INSERT INTO sale_return_lines (id, store_id, sale_return_id, sale_line_id, batch_id, qty_base, amount, restock, created_at, updated_at) ' +
  'SELECT ?, store_id, ?, id, batch_id, ?, ?, ?, ?, ? FROM sale_lines WHERE id = ? AND store_id = ? ' +
  'AND (SELECT coalesce(sum(qty_base), 0), coalesce(sum(amount), 0) FROM sale_return_lines ' +
  'WHERE sale_line_id = ? AND deleted_at IS NULL) = (?, ?)';

function lineInsertStep(ctx: DomainContext, returnId: string, part: PricedReturnLine, now: number): PlanStep {
  const { line } = part;
  return sqlStep(
    GUARDED_LINE_INSERT,
    [ctx.ids.newId(), returnId, part.qtyBase, part.refund, part.restock, now, now, line.id, ctx.storeId, line.id, part.returnedQtyBase, part.returnedAmount],
    1,
  );
}

function lineSteps(ctx: DomainContext, checked: CheckedReturn, part: PricedReturnLine, now: number): PlanStep[] {
  const { line } = part;
  const reference = { batchId: line.batchId, productId: line.productId, refType: 'sale_return', refId: checked.returnId } as const;
  const steps = [
    lineInsertStep(ctx, checked.returnId, part, now),
    movementStep(ctx, { id: ctx.ids.newId(), ...reference, qtyBase: part.qtyBase, type: 'sale_return', userId: checked.cashierId }),
  ];
  if (!part.restock) {
    steps.push(
      movementStep(ctx, {
        id: ctx.ids.newId(),
        ...reference,
        qtyBase: -part.qtyBase,
        type: 'damage',
        userId: checked.approverId,
        reason: checked.reason === '' ? DAMAGED : checked.reason,
      }),
    );
  }
  return steps;
}

export function returnPlan(ctx: DomainContext, checked: CheckedReturn): ReturnPlan {
  const now = ctx.clock.now();
  const { sale, returnId } = checked;
  const amount = checked.lines.reduce((sum, part) => sum + part.refund, 0);
  const number = allocateDocumentNumber('return', documentYear(now), 'RET');
  const steps: PlanStep[] = [
    ...number.steps,
    queryStep(
      ctx.db.insert(saleReturns).values({
        id: returnId,
        storeId: ctx.storeId,
        returnNo: number.numberSql,
        saleId: sale.id,
        customerId: sale.customerId,
        refundAccountId: checked.refundAccountId,
        amount,
        reason: checked.reason,
        userId: checked.cashierId,
        approvedBy: checked.approverId,
        shiftId: checked.shiftId,
        deviceId: ctx.deviceId === '' ? null : ctx.deviceId,
        fbrStatus: null,
        fbrInvoiceNo: null,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  ];
  const lineStepIndexes: number[] = [];
  for (const part of checked.lines) {
    lineStepIndexes.push(steps.length);
    steps.push(...lineSteps(ctx, checked, part, now));
  }
  if (checked.refundAccountId === null && amount > 0 && sale.customerId !== null) {
    steps.push(
      queryStep(
        ctx.db.insert(customerLedger).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          customerId: sale.customerId,
          // Negative: the customer owes that much less.
          amount: -amount,
          type: 'return_credit',
          refType: 'sale_return',
          refId: returnId,
          userId: checked.cashierId,
          createdAt: now,
        }),
      ),
    );
  }
  steps.push(
    auditStep(ctx, {
      userId: checked.cashierId,
      approvedBy: checked.approverId,
      action: 'sales.returned',
      entity: 'sale_returns',
      entityId: returnId,
      details: { saleId: sale.id, invoiceNo: sale.invoiceNo, amount, refundAccountId: checked.refundAccountId },
    }),
  );
  return { steps, lineStepIndexes };
}
