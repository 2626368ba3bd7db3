// The write plan of a checked sale, sent as one db_batch: the invoice number, the sale, a line
// and a stock movement for every batch that serves it, the payments, the credit and its ledger
// entry, the end of the cart's autosave row, the clock mark and the audit row. The number is
// taken inside the plan, so a plan that fails keeps nothing and takes no number. Build it with
// a context whose clock is stopped at the sale time (contextAt): every row then carries that
// one time and the number the year of it.
import { and, eq, isNull } from 'drizzle-orm';

import { auditStep, queryStep, repeatedInsert, sql, type DomainContext, type PlanStep, type SqlFragment } from '../data';
import { customerLedger, heldCarts, saleLines, salePayments, sales } from '../data/schema';
import { touchLastSeenStep } from '../kit/clock/last_seen';
import { movementSteps } from '../stock';
import { allocateDocumentNumber, documentYear, invoiceSequenceName } from './document_numbers';
import type { Quote } from './quote';
import type { CheckedPayment } from './sale_payment_checks';

export interface CheckedSale {
  saleId: string;
  cashierId: string;
  shiftId: string | null;
  approvedBy: string | null;
  invoicePrefix: string;
  quote: Quote;
  /** The cart asked to round the bill down. */
  roundDown: boolean;
  payments: CheckedPayment[];
  /** What goes on the customer's account; null when nothing does. */
  credit: { customerId: string; amount: number } | null;
  heldCartId: string | null;
}

/** The audit details, computed in the plan so that they carry the number actually taken. */
function auditDetailsSql(sale: CheckedSale, invoiceNo: SqlFragment): SqlFragment {
  const { quote } = sale;
  const lines = quote.lines.length;
  const credit = sale.credit?.amount ?? 0;
  if (quote.rounding === 0) {
    return sql`json_object('total', ${quote.total}, 'discount', ${quote.discount}, 'lines', ${lines}, 'credit', ${credit}, 'invoiceNo', ${invoiceNo})`;
  }
  const roundedDown = quote.canRoundDown && sale.roundDown ? 1 : 0;
  return sql`json_object('total', ${quote.total}, 'discount', ${quote.discount}, 'rounding', ${quote.rounding}, 'roundedDown', ${roundedDown}, 'lines', ${lines}, 'credit', ${credit}, 'invoiceNo', ${invoiceNo})`;
}

function lineSteps(ctx: DomainContext, sale: CheckedSale, now: number): PlanStep[] {
  const times = { createdAt: now, updatedAt: now };
  // A long cart makes hundreds of these rows: each table's statement is rendered once.
  const saleLineStep = repeatedInsert((values: typeof saleLines.$inferInsert) => ctx.db.insert(saleLines).values(values));
  const movementStep = movementSteps(ctx);
  return sale.quote.lines.flatMap((line) =>
    line.allocations.flatMap((allocation, i) => [
      saleLineStep({
        id: ctx.ids.newId(),
        storeId: ctx.storeId,
        saleId: sale.saleId,
        lineGroup: line.index,
        productId: line.productId,
        batchId: allocation.batchId,
        unitId: line.unitId,
        // The cart line's quantity once, on its first batch: the other rows only split it.
        qty: i === 0 ? line.qty : 0,
        qtyBase: allocation.qtyBase,
        packPrice: allocation.packPrice,
        amount: allocation.amount,
        discount: allocation.discount,
        tax: allocation.tax,
        taxBps: line.taxBps,
        lineTotal: allocation.lineTotal,
        unitCostBase: allocation.unitCostBase,
        ...times,
      }),
      movementStep({
        id: ctx.ids.newId(),
        batchId: allocation.batchId,
        productId: line.productId,
        qtyBase: -allocation.qtyBase,
        type: 'sale',
        refType: 'sale',
        refId: sale.saleId,
        userId: sale.cashierId,
      }),
    ]),
  );
}

function paymentSteps(ctx: DomainContext, sale: CheckedSale, now: number): PlanStep[] {
  const payment = (values: Omit<typeof salePayments.$inferInsert, 'id' | 'storeId' | 'saleId' | 'createdAt' | 'updatedAt'>) =>
    queryStep(
      ctx.db
        .insert(salePayments)
        .values({ id: ctx.ids.newId(), storeId: ctx.storeId, saleId: sale.saleId, ...values, createdAt: now, updatedAt: now }),
    );
  const steps = sale.payments.map((p) =>
    payment({ paymentAccountId: p.accountId, amount: p.amount, received: p.received, change: p.change, referenceNo: p.referenceNo }),
  );
  const { credit } = sale;
  if (credit !== null) {
    steps.push(
      payment({ paymentAccountId: null, amount: credit.amount, received: 0, change: 0, referenceNo: '' }),
      queryStep(
        ctx.db.insert(customerLedger).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          customerId: credit.customerId,
          // Positive: the customer owes it.
          amount: credit.amount,
          type: 'sale_credit',
          refType: 'sale',
          refId: sale.saleId,
          userId: sale.cashierId,
          createdAt: now,
        }),
      ),
    );
  }
  return steps;
}

/** Ends the cart's autosave row with the sale; a row already ended (or another store's) is left alone. */
function heldCartStep(ctx: DomainContext, heldCartId: string, now: number): PlanStep {
  return queryStep(
    ctx.db
      .update(heldCarts)
      .set({ deletedAt: now, updatedAt: now })
      .where(and(eq(heldCarts.id, heldCartId), eq(heldCarts.storeId, ctx.storeId), isNull(heldCarts.deletedAt))),
  );
}

export function salePlan(ctx: DomainContext, sale: CheckedSale): PlanStep[] {
  const now = ctx.clock.now();
  const { quote } = sale;
  const number = allocateDocumentNumber(invoiceSequenceName(sale.invoicePrefix), documentYear(now), sale.invoicePrefix);
  return [
    ...number.steps,
    queryStep(
      ctx.db.insert(sales).values({
        id: sale.saleId,
        storeId: ctx.storeId,
        invoiceNo: number.numberSql,
        customerId: quote.customerId,
        cashierId: sale.cashierId,
        shiftId: sale.shiftId,
        doctorName: quote.doctorName,
        subtotal: quote.subtotal,
        discount: quote.discount,
        tax: quote.tax,
        total: quote.total,
        approvedBy: sale.approvedBy,
        deviceId: ctx.deviceId === '' ? null : ctx.deviceId,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    ...lineSteps(ctx, sale, now),
    ...paymentSteps(ctx, sale, now),
    ...(sale.heldCartId === null ? [] : [heldCartStep(ctx, sale.heldCartId, now)]),
    touchLastSeenStep(ctx),
    auditStep(ctx, {
      userId: sale.cashierId,
      approvedBy: sale.approvedBy,
      action: 'sales.completed',
      entity: 'sales',
      entityId: sale.saleId,
      detailsSql: auditDetailsSql(sale, number.numberSql),
    }),
  ];
}
