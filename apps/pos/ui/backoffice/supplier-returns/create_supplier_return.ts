// Sending stock back to a supplier: one return over any number of that supplier's batches, each
// line leaving stock through the movement writer, the total credit lowering what the store owes
// the supplier. Everything that can be checked is checked before writing, in a fixed order, and
// each refusal writes nothing. The plan carries no guards: a sale of the same stock between our
// reading and the plan is refused by the database's batch balance, which fails the whole plan.
import { and, eq, inArray, sql } from 'drizzle-orm';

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
  type PlanStep,
} from '../../data';
import { batchBalances, batches, purchaseReturnLines, purchaseReturns, supplierLedger } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { movementStep } from '../../stock';
import { SupplierReturnInput, type ValidSupplierReturnInput as ValidInput } from './supplier_return_input';
import { batchOfSupplier, loadSupplierReturn, type SupplierReturn } from './supplier_return_reads';

interface ReturnedBatch {
  id: string;
  productId: string;
  ofSupplier: boolean;
  onHand: number;
}

const fieldRefusal = (message: string, field: string, fieldMessage: string) =>
  new DomainError(DomainErrorCode.VALIDATION, message, { fieldErrors: { [field]: [fieldMessage] } });

/** RETURN_ALREADY_SAVED when this store already holds a return with that id. */
async function assertReturnNotSaved(ctx: DomainContext, returnId: string): Promise<void> {
  if ((await loadSupplierReturn(ctx, returnId)) !== null) {
    throw new DomainError(DomainErrorCode.RETURN_ALREADY_SAVED, 'This supplier return was already saved', { returnId });
  }
}

/** The named batches of this store, deleted ones included, each with its stock and whether it is the supplier's. */
async function readReturnedBatches(ctx: DomainContext, input: ValidInput): Promise<Map<string, ReturnedBatch>> {
  const ids = [...new Set(input.lines.map((line) => line.batchId))];
  const rows = await ctx.db
    .select({
      id: batches.id,
      productId: batches.productId,
      ofSupplier: sql<number>`${batchOfSupplier(ctx, input.supplierId)}`,
      onHand: sql<number>`coalesce(${batchBalances.qtyOnHand}, 0)`,
    })
    .from(batches)
    .leftJoin(batchBalances, eq(batchBalances.batchId, batches.id))
    .where(and(eq(batches.storeId, ctx.storeId), inArray(batches.id, ids)));
  return new Map(rows.map((row) => [row.id, { ...row, ofSupplier: Boolean(row.ofSupplier) }]));
}

/** Refuses, in line order, a batch that is unknown or not the supplier's, then any batch asked for more than it holds. */
function assertReturnable(input: ValidInput, found: ReadonlyMap<string, ReturnedBatch>): void {
  const asked = new Map<string, number>();
  for (const line of input.lines) {
    const batch = found.get(line.batchId);
    if (batch === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Batch not found');
    if (!batch.ofSupplier) {
      throw fieldRefusal('Batch does not belong to the specified supplier', 'batchId', 'Batch supplier mismatch');
    }
    asked.set(line.batchId, (asked.get(line.batchId) ?? 0) + line.qtyBase);
  }
  for (const [batchId, qty] of asked) {
    const { onHand } = found.get(batchId) as ReturnedBatch;
    if (qty > onHand) throw fieldRefusal('Not enough stock in this batch to return', 'qtyBase', `Only ${onHand} in stock`);
  }
}

function returnPlan(ctx: DomainContext, actor: SessionUser, input: ValidInput, returnId: string, found: ReadonlyMap<string, ReturnedBatch>): PlanStep[] {
  const now = ctx.clock.now();
  const totalAmount = input.lines.reduce((sum, line) => sum + line.amount, 0);
  const steps: PlanStep[] = [
    queryStep(
      ctx.db.insert(purchaseReturns).values({
        id: returnId,
        storeId: ctx.storeId,
        supplierId: input.supplierId,
        reason: input.reason,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  ];
  for (const line of input.lines) {
    steps.push(
      queryStep(
        ctx.db.insert(purchaseReturnLines).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          purchaseReturnId: returnId,
          batchId: line.batchId,
          qtyBase: line.qtyBase,
          amount: line.amount,
          createdAt: now,
          updatedAt: now,
        }),
      ),
      movementStep(ctx, {
        id: ctx.ids.newId(),
        batchId: line.batchId,
        productId: (found.get(line.batchId) as ReturnedBatch).productId,
        qtyBase: -line.qtyBase,
        type: 'purchase_return',
        refType: 'purchase_return',
        refId: returnId,
        userId: actor.id,
        reason: input.note === '' ? null : input.note,
      }),
    );
  }
  steps.push(
    queryStep(
      ctx.db.insert(supplierLedger).values({
        id: ctx.ids.newId(),
        storeId: ctx.storeId,
        supplierId: input.supplierId,
        // The store owes the supplier that much less; a return without credit writes 0.
        amount: 0 - totalAmount,
        type: 'purchase_return',
        refType: 'purchase_return',
        refId: returnId,
        createdAt: now,
      }),
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'purchasing.return_created',
      entity: 'purchase_returns',
      entityId: returnId,
      details: {
        supplierId: input.supplierId,
        reason: input.reason,
        ...(input.note === '' ? {} : { note: input.note }),
        totalAmount,
      },
    }),
  );
  return steps;
}

export async function createSupplierReturn(ctx: DomainContext, actor: SessionUser, raw: SupplierReturnInput): Promise<SupplierReturn> {
  assertPermission(actor, 'manage_purchases');
  const input = validateInput(SupplierReturnInput, raw);
  if (input.returnId !== undefined) await assertReturnNotSaved(ctx, input.returnId);

  const returnId = input.returnId ?? ctx.ids.newId();
  // The one reading of the clock: every row of the plan carries it.
  const at = contextAt(ctx, ctx.clock.now());
  const found = await readReturnedBatches(at, input);
  assertReturnable(input, found);
  try {
    await runPlan(ctx.driver, returnPlan(at, actor, input, returnId, found));
  } catch (failure) {
    // An earlier try of this same return was saved between our lookup and this plan.
    const text = failure instanceof Error ? failure.message : String(failure);
    if (input.returnId !== undefined && text.includes('purchase_returns.id')) await assertReturnNotSaved(ctx, input.returnId);
    throw failure;
  }

  const saved = await loadSupplierReturn(ctx, returnId);
  if (saved === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Supplier return not found');
  return saved;
}
