// Prices a cart: the selling screen calls it after every change, and a sale prices its cart
// afresh with it and saves that quote, never what the screen showed. Reads only, four queries
// whatever the number of lines, then exact integer arithmetic in memory; nothing is written
// or reserved, and no permission is needed. A shortage is no error: the line says how short
// it is and the quote is not ok.
import { validateInput, type DomainContext } from '../data';
import { roundBillTotal, spreadRounding } from './bill_rounding';
import { CartInput, type ValidCart } from './cart_input';
import { discountAmount, discountBps } from './discounts';
import { apportionRupees, apportionSigned, includedTax } from '../kit/money/money';
import type { Quote, QuoteLine } from './quote';
import { quoteLine } from './quote_line';
import { readQuoteFacts, type QuoteFacts } from './quote_reads';

const sum = (values: readonly number[]) => values.reduce((total, v) => total + v, 0);

export async function quoteCart(ctx: DomainContext, raw: CartInput): Promise<Quote> {
  const cart = validateInput(CartInput, raw);
  if (cart.lines.length === 0) return priceCart(cart, null, 0);
  const now = ctx.clock.now();
  const facts = await readQuoteFacts(ctx, cartProductIds(cart), now, cart.lines);
  return priceCart(cart, facts, now);
}

/** The cart's distinct products, in the order they first appear. */
export function cartProductIds(cart: ValidCart): string[] {
  return [...new Set(cart.lines.map((line) => line.productId))];
}

/**
 * The quote of a checked cart at `now` from what was read for it (null for an empty cart): each
 * line in order takes from its product's FEFO list, which this lowers. VALIDATION for a line
 * that cannot be sold.
 */
export function priceCart(cart: ValidCart, facts: QuoteFacts | null, now: number): Quote {
  const lines = facts === null ? [] : cart.lines.map((line, j) => quoteLine(facts, line, j, now));
  return finishQuote(cart, lines, facts);
}

/** Shares the bill discount and the rounding over the lines, then each line's discount over its batches. */
function finishQuote(cart: ValidCart, lines: QuoteLine[], facts: QuoteFacts | null): Quote {
  const subtotal = sum(lines.map((line) => line.amount));
  const afterLineDiscounts = lines.map((line) => line.amount - line.lineDiscount);
  const invoiceDiscount = discountAmount(sum(afterLineDiscounts), cart.invoiceDiscount);
  apportionRupees(invoiceDiscount, afterLineDiscounts).forEach((share, i) => {
    lines[i].invoiceDiscount = share;
    lines[i].discount = lines[i].lineDiscount + share;
  });

  const staffDiscount = sum(lines.map((line) => line.discount));
  const unrounded = subtotal - staffDiscount;
  const rounded =
    facts?.roundTotals === true
      ? roundBillTotal(unrounded, {
          reportsToAuthority: facts.reportsToAuthority,
          roundDown: cart.roundDown,
          discounted: staffDiscount > 0,
        })
      : { total: unrounded, canRoundDown: false };
  spreadRounding(lines, rounded.total - unrounded);

  for (const line of lines) {
    line.lineTotal = line.amount - line.discount;
    const shares = apportionSigned(line.discount, line.allocations.map((a) => a.amount));
    line.allocations.forEach((allocation, i) => {
      allocation.discount = shares[i];
      allocation.lineTotal = allocation.amount - allocation.discount;
      allocation.tax = includedTax(allocation.lineTotal, line.taxBps);
    });
    line.tax = sum(line.allocations.map((a) => a.tax));
  }

  const discount = sum(lines.map((line) => line.discount));
  return {
    lines,
    subtotal,
    discount,
    total: subtotal - discount,
    tax: sum(lines.map((line) => line.tax)),
    staffDiscount,
    rounding: rounded.total - unrounded,
    canRoundDown: rounded.canRoundDown,
    discountBps: discountBps(staffDiscount, subtotal),
    customerId: cart.customerId,
    doctorName: cart.doctorName,
    ok: lines.every((line) => line.shortBy === 0),
  };
}
