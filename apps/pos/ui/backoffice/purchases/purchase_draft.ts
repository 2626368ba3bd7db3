// The rule every change of a bill follows: only a live draft may change. It is checked when the
// change starts, and again, to word the refusal, when its plan failed: a bill posted or
// discarded on another screen meanwhile is told as such instead of as a failed guard.
import { and, eq } from 'drizzle-orm';

import { DomainError, DomainErrorCode, runPlan, type DomainContext, type PlanStep } from '../../data';
import { purchases } from '../../data/schema';
import { PURCHASE_NOT_FOUND, type Purchase } from './purchase_reads';

export const ALREADY_POSTED = 'This purchase has already been posted';

/** The bill of this store whether discarded or not, or undefined. */
async function readBill(ctx: DomainContext, purchaseId: string): Promise<Purchase | undefined> {
  return ctx.db
    .select()
    .from(purchases)
    .where(and(eq(purchases.id, purchaseId), eq(purchases.storeId, ctx.storeId)))
    .get();
}

/** The refusal for a bill that is not a live draft, or null when it is one. */
function refusalFor(bill: Purchase | undefined): DomainError | null {
  if (bill === undefined || bill.deletedAt !== null) return new DomainError(DomainErrorCode.NOT_FOUND, PURCHASE_NOT_FOUND);
  if (bill.status !== 'draft') return new DomainError(DomainErrorCode.VALIDATION, ALREADY_POSTED);
  return null;
}

/** The live draft, else NOT_FOUND "Purchase not found" or VALIDATION "This purchase has already been posted". */
export async function loadDraft(ctx: DomainContext, purchaseId: string): Promise<Purchase> {
  const bill = await readBill(ctx, purchaseId);
  const refusal = refusalFor(bill);
  if (refusal !== null) throw refusal;
  return bill as Purchase;
}

/** Runs a plan that changes a draft; a failure is reworded when the bill stopped being a live draft meanwhile. */
export async function runDraftPlan(ctx: DomainContext, purchaseId: string, steps: readonly PlanStep[]): Promise<void> {
  try {
    await runPlan(ctx.driver, steps);
  } catch (failure) {
    throw refusalFor(await readBill(ctx, purchaseId)) ?? failure;
  }
}
