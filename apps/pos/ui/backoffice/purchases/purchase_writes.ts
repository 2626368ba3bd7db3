// Starting a bill, adding and removing its lines, and discarding it. Each change of a draft is
// one plan that also rewrites the bill's totals, and carries its audit row.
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
import { purchaseLines, purchases, suppliers } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { DAY_MS, findUnit, MAX_STOCK_QTY } from '../../stock';
import { PurchaseDraftInput, PurchaseLineInput, type ValidPurchaseLineInput } from './purchase_input';
import { loadDraft, runDraftPlan } from './purchase_draft';
import { purchaseLineTotal } from './purchase_line_total';
import { loadPurchase, type Purchase, type PurchaseLine } from './purchase_reads';
import { recomputePurchaseTotals } from './purchase_totals';

function refuse(field: string, message: string, fieldMessage = message): never {
  throw new DomainError(DomainErrorCode.VALIDATION, message, { fieldErrors: { [field]: [fieldMessage] } });
}

async function isLiveSupplier(ctx: DomainContext, supplierId: string): Promise<boolean> {
  const row = await ctx.db
    .select({ id: suppliers.id })
    .from(suppliers)
    .where(and(eq(suppliers.id, supplierId), eq(suppliers.storeId, ctx.storeId), isNull(suppliers.deletedAt)))
    .get();
  return row !== undefined;
}

/** Starts a draft bill with zero totals; answers the row as saved. */
export async function createPurchaseDraft(ctx: DomainContext, actor: SessionUser, raw: PurchaseDraftInput): Promise<Purchase> {
  assertPermission(actor, 'manage_purchases');
  const input = validateInput(PurchaseDraftInput, raw);
  if (!(await isLiveSupplier(ctx, input.supplierId))) refuse('supplierId', 'Choose a supplier');
  const now = ctx.clock.now();
  // A day of slack: the bill screen sends the chosen day's 00:00 UTC, which is already
  // "tomorrow" for a clock behind UTC, and a distributor may date a bill ahead.
  if (input.invoiceDate > now + DAY_MS) refuse('invoiceDate', 'The invoice date cannot be in the future');

  const id = ctx.ids.newId();
  const at = contextAt(ctx, now);
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(purchases).values({
        id,
        storeId: ctx.storeId,
        supplierId: input.supplierId,
        supplierInvoiceNo: input.supplierInvoiceNo,
        invoiceDate: input.invoiceDate,
        status: 'draft',
        subtotal: 0,
        discount: 0,
        tax: 0,
        total: 0,
        paid: 0,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    auditStep(at, {
      userId: actor.id,
      action: 'purchasing.draft_created',
      entity: 'purchases',
      entityId: id,
      details: { supplierId: input.supplierId },
    }),
  ]);
  return loadPurchase(ctx, id);
}

/** Refuses a unit that is not a live, buyable unit of the line's product, or too much stock for one line. */
async function checkLineUnit(ctx: DomainContext, input: ValidPurchaseLineInput): Promise<void> {
  const unit = await findUnit(ctx, input.unitId);
  if (unit === null || unit.productId !== input.productId) refuse('unitId', 'Choose a unit of this product');
  if (!unit.canBuy) refuse('unitId', `${unit.name} cannot be bought. Choose another unit`, `${unit.name} cannot be bought`);
  if ((input.qty + input.bonusQty) * unit.factor > MAX_STOCK_QTY) {
    refuse('qty', 'Quantity is more stock than the app can handle in one line', 'Quantity is too large');
  }
}

/** Adds a line to the draft; answers the line as saved. */
export async function addPurchaseLine(
  ctx: DomainContext,
  actor: SessionUser,
  purchaseId: string,
  raw: PurchaseLineInput,
): Promise<PurchaseLine> {
  assertPermission(actor, 'manage_purchases');
  await loadDraft(ctx, purchaseId);
  const input = validateInput(PurchaseLineInput, raw);
  await checkLineUnit(ctx, input);

  const id = ctx.ids.newId();
  const now = ctx.clock.now();
  await runDraftPlan(ctx, purchaseId, [
    queryStep(
      ctx.db.insert(purchaseLines).values({
        id,
        storeId: ctx.storeId,
        purchaseId,
        ...input,
        lineTotal: purchaseLineTotal(input).lineTotal,
        batchId: null,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    recomputePurchaseTotals(ctx, purchaseId, now),
    auditStep(contextAt(ctx, now), {
      userId: actor.id,
      action: 'purchasing.line_added',
      entity: 'purchase_lines',
      entityId: id,
      details: { purchaseId },
    }),
  ]);
  const line = await ctx.db
    .select()
    .from(purchaseLines)
    .where(and(eq(purchaseLines.id, id), eq(purchaseLines.storeId, ctx.storeId)))
    .get();
  if (line === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Purchase line not found');
  return line;
}

/** Removes a live line of the draft. */
export async function removePurchaseLine(ctx: DomainContext, actor: SessionUser, purchaseId: string, lineId: string): Promise<void> {
  assertPermission(actor, 'manage_purchases');
  await loadDraft(ctx, purchaseId);
  const now = ctx.clock.now();
  await runDraftPlan(ctx, purchaseId, [
    queryStep(
      ctx.db
        .update(purchaseLines)
        .set({ deletedAt: now, updatedAt: now })
        .where(
          and(
            eq(purchaseLines.id, lineId),
            eq(purchaseLines.purchaseId, purchaseId),
            eq(purchaseLines.storeId, ctx.storeId),
            isNull(purchaseLines.deletedAt),
          ),
        ),
      1,
    ),
    recomputePurchaseTotals(ctx, purchaseId, now),
    auditStep(contextAt(ctx, now), {
      userId: actor.id,
      action: 'purchasing.line_removed',
      entity: 'purchase_lines',
      entityId: lineId,
      details: { purchaseId },
    }),
  ]);
}

/** Discards the draft; its lines stay, unreachable through the discarded bill. */
export async function discardPurchaseDraft(ctx: DomainContext, actor: SessionUser, purchaseId: string): Promise<void> {
  assertPermission(actor, 'manage_purchases');
  await loadDraft(ctx, purchaseId);
  const now = ctx.clock.now();
  await runDraftPlan(ctx, purchaseId, [
    queryStep(
      ctx.db
        .update(purchases)
        .set({ deletedAt: now, updatedAt: now })
        .where(
          and(
            eq(purchases.id, purchaseId),
            eq(purchases.storeId, ctx.storeId),
            eq(purchases.status, 'draft'),
            isNull(purchases.deletedAt),
          ),
        ),
      1,
    ),
    auditStep(contextAt(ctx, now), {
      userId: actor.id,
      action: 'purchasing.draft_discarded',
      entity: 'purchases',
      entityId: purchaseId,
    }),
  ]);
}
