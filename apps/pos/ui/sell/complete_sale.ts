// Saving a sale: the one operation that turns a cart into a stored sale. Everything that can be
// checked is checked before writing, in a fixed order, and each refusal writes nothing; the
// cart is priced afresh here and that quote is what is saved, never the screen's figures. The
// sale is then written as one plan (sale_plan.ts). The database has the last word on what two
// PCs can race for: the stock balance and the sale's id, whose refusals become the same answers
// the checks give.
import {
  assertPermission,
  contextAt,
  DomainError,
  DomainErrorCode,
  readAhead,
  runPlan,
  validateInput,
  type DomainContext,
} from '../data';
import { assertClockTrusted, lastSeenAheadOfClock } from '../kit/clock/last_seen';
import type { SessionUser } from '../kit/store/session_user';
import { discountApprovedBy } from './discount_approval';
import { readInvoicePrefix } from './document_numbers';
import type { Quote } from './quote';
import { quoteCart } from './quote_cart';
import { SaleInput } from './sale_input';
import { checkSalePayments, startSalePaymentReads } from './sale_payment_checks';
import { salePlan } from './sale_plan';
import { assertSaleNotSaved, findSaleById, type Sale } from './sale_reads';
import { readShiftInUse, requireOpenShift } from './shifts/require_open_shift';

export interface CompletedSale {
  /** The sales row as stored. */
  sale: Sale;
  /** The quote the sale was saved from. */
  quote: Quote;
  /** The cash handed back, over all payments. */
  change: number;
}

const STOCK_CHANGED = 'Stock changed while completing the sale. Check the cart and try again.';

/** INSUFFICIENT_STOCK for the first line that the stock cannot serve. */
function refuseShortLine(quote: Quote): void {
  const short = quote.lines.find((line) => line.shortBy > 0);
  if (short === undefined) return;
  throw new DomainError(
    DomainErrorCode.INSUFFICIENT_STOCK,
    `Only ${short.available} ${short.baseUnitName} of ${short.productName} in stock`,
    { productId: short.productId, available: short.available },
  );
}

/** What a failed plan means to the cashier; anything not recognised is passed on as it came. */
async function planFailure(ctx: DomainContext, saleId: string | undefined, failure: unknown): Promise<unknown> {
  const text = failure instanceof Error ? failure.message : String(failure);
  // Another PC sold the stock between our quote and our plan; the balance refused going below 0.
  if (text.includes('batch_balances')) {
    return new DomainError(DomainErrorCode.INSUFFICIENT_STOCK, STOCK_CHANGED, { stockChanged: true });
  }
  // An earlier try of this same sale was saved meanwhile.
  if (saleId !== undefined && text.includes('sales.id')) await assertSaleNotSaved(ctx, saleId);
  return failure;
}

export interface CompleteSaleOptions {
  /**
   * Called as soon as the sale's plan is applied, with its id and the read of its row just sent:
   * a caller that reads the sale too (its receipt) sends those reads beside that one.
   */
  onSaved?(saleId: string, saleRead: Promise<Sale | null>): void;
}

export async function completeSale(
  ctx: DomainContext,
  user: SessionUser,
  raw: SaleInput,
  approver: SessionUser | null,
  options: CompleteSaleOptions = {},
): Promise<CompletedSale> {
  assertPermission(user, 'sell');
  const input = validateInput(SaleInput, raw);
  if (input.cart.lines.length === 0) throw new DomainError(DomainErrorCode.VALIDATION, 'Add at least one item');
  // The one reading of the clock: the checks, every row and the number's year use it.
  const at = contextAt(ctx, ctx.clock.now());
  // No check's read needs the answer of a check before it: the quote's reads and the checks'
  // reads all go out at once, and their answers are taken in the checks' order, so a refusal is
  // raised where its check stands. Only the clock check's repair, a write, waits for the checks
  // before it.
  const quoteRead = readAhead(quoteCart(at, input.cart));
  const lastSeenRead = readAhead(lastSeenAheadOfClock(at));
  const shiftRead = readAhead(readShiftInUse(at, user.id));
  const prefixRead = readAhead(readInvoicePrefix(at));
  const paymentReads = startSalePaymentReads(at, input, input.cart.customerId);
  if (input.saleId !== undefined) await assertSaleNotSaved(ctx, input.saleId);
  await assertClockTrusted(at, lastSeenRead);
  const shift = await requireOpenShift(at, user.id, true, 'Open a shift before selling', shiftRead);
  const invoicePrefix = await prefixRead();
  const quote = await quoteRead();
  refuseShortLine(quote);
  const approvedBy = await discountApprovedBy(at, user, quote, approver);
  const payments = await checkSalePayments(at, quote, input, paymentReads);

  const saleId = input.saleId ?? ctx.ids.newId();
  const steps = salePlan(at, {
    saleId,
    cashierId: user.id,
    shiftId: shift?.id ?? null,
    approvedBy,
    invoicePrefix,
    quote,
    roundDown: input.cart.roundDown,
    payments,
    // The payment check refuses credit without a customer.
    credit: input.creditAmount > 0 && quote.customerId !== null ? { customerId: quote.customerId, amount: input.creditAmount } : null,
    heldCartId: input.heldCartId,
  });
  try {
    await runPlan(ctx.driver, steps);
  } catch (failure) {
    throw await planFailure(ctx, input.saleId, failure);
  }

  const saleRead = findSaleById(ctx, saleId);
  options.onSaved?.(saleId, saleRead);
  const sale = await saleRead;
  if (sale === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Sale not found');
  return { sale, quote, change: payments.reduce((sum, p) => sum + p.change, 0) };
}
