// Saving a return: the one operation that gives items of a sale back. Everything that can be
// checked is checked before writing, in a fixed order, and each refusal writes nothing; the
// sale is read afresh here and the refunds are priced from that reading, never from the
// dialog's figures. The return is then written as one plan (return_plan.ts), whose refusals
// become the same answers the checks give.
import { and, eq, isNull } from 'drizzle-orm';

import {
  assertPermission,
  contextAt,
  DomainError,
  DomainErrorCode,
  GuardFailedError,
  runPlan,
  validateInput,
  type DomainContext,
} from '../../data';
import { paymentAccounts } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { loadSaleDetail } from '../sale_detail';
import { requireOpenShift } from '../shifts/require_open_shift';
import { ReturnInput } from './return_input';
import { assertReturnable, priceReturnLines, type RequestedReturnLine } from './return_lines';
import { returnPlan } from './return_plan';
import { assertReturnNotSaved, findReturnById, type SaleReturn } from './return_reads';

const refuse = (message: string) => new DomainError(DomainErrorCode.VALIDATION, message);

/** The live, active account of this store named by the input, with its type; VALIDATION else. */
async function refundAccount(ctx: DomainContext, accountId: string) {
  const account = await ctx.db
    .select({ id: paymentAccounts.id, type: paymentAccounts.type })
    .from(paymentAccounts)
    .where(
      and(
        eq(paymentAccounts.id, accountId),
        eq(paymentAccounts.storeId, ctx.storeId),
        eq(paymentAccounts.isActive, true),
        isNull(paymentAccounts.deletedAt),
      ),
    )
    .get();
  if (account === undefined) throw refuse('Choose an active account to refund from');
  return account;
}

/** What a failed plan means to the cashier; anything not recognised is passed on as it came. */
async function planFailure(
  ctx: DomainContext,
  failure: unknown,
  returnId: string | undefined,
  saleId: string,
  requested: readonly RequestedReturnLine[],
  lineStepIndexes: readonly number[],
): Promise<unknown> {
  // An earlier try of this same return was saved meanwhile.
  const text = failure instanceof Error ? failure.message : String(failure);
  if (returnId !== undefined && text.includes('sale_returns.id')) await assertReturnNotSaved(ctx, returnId);
  // Another return of the same line was saved between our reading and our plan: say what is left now.
  if (failure instanceof GuardFailedError && lineStepIndexes.includes(failure.stepIndex)) {
    const fresh = await loadSaleDetail(ctx, saleId);
    assertReturnable(fresh.lines, requested);
  }
  return failure;
}

export async function processReturn(ctx: DomainContext, approver: SessionUser, raw: ReturnInput): Promise<SaleReturn> {
  assertPermission(approver, 'process_return');
  const input = validateInput(ReturnInput, raw);
  if (input.returnId !== undefined) await assertReturnNotSaved(ctx, input.returnId);

  // The one reading of the clock: the checks, every row and the number's year use it.
  const at = contextAt(ctx, ctx.clock.now());
  const detail = await loadSaleDetail(at, input.saleId);
  assertReturnable(detail.lines, input.lines);
  if (input.refundAccountId === null && detail.sale.customerId === null) {
    throw refuse('This sale has no customer to credit. Refund from an account instead');
  }
  const account = input.refundAccountId === null ? null : await refundAccount(at, input.refundAccountId);
  const cashierId = input.cashierId ?? approver.id;
  const shift = await requireOpenShift(at, cashierId, account?.type === 'cash', 'Open a shift before refunding cash');

  const returnId = input.returnId ?? ctx.ids.newId();
  const { steps, lineStepIndexes } = returnPlan(at, {
    returnId,
    sale: detail.sale,
    lines: priceReturnLines(detail.lines, input.lines),
    refundAccountId: input.refundAccountId,
    reason: input.reason,
    cashierId,
    approverId: approver.id,
    shiftId: shift?.id ?? null,
  });
  try {
    await runPlan(ctx.driver, steps);
  } catch (failure) {
    throw await planFailure(ctx, failure, input.returnId, input.saleId, input.lines, lineStepIndexes);
  }

  const saved = await findReturnById(ctx, returnId);
  if (saved === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Return not found');
  return saved;
}
