// Discounts in whole rupees: what a line or bill discount takes off an amount, how large the
// staff's discount is against the bill, and whether it stays within a user's limit.
import type { Discount } from './cart_input';
import { percentInRupees } from '../kit/money/money';
import type { Quote } from './quote';

/** What the discount takes off `amount`, never more than the amount; 0 without one. */
export function discountAmount(amount: number, discount: Discount | null | undefined): number {
  if (discount == null || amount <= 0) return 0;
  const off = discount.kind === 'amount' ? discount.value : percentInRupees(amount, discount.value);
  return Math.min(off, amount);
}

/** ⌈discount × 10,000 / subtotal⌉ in exact integers (the product passes 2^53 on large bills); 0 on a 0 subtotal. */
export function discountBps(discount: number, subtotal: number): number {
  if (subtotal <= 0 || discount <= 0) return 0;
  const base = BigInt(subtotal);
  return Number((BigInt(discount) * 10_000n + base - 1n) / base);
}

/** True when the quote's staff discount is none, or at most `maxDiscountBps` of its subtotal. */
export function withinDiscountLimit(quote: Pick<Quote, 'staffDiscount' | 'subtotal'>, maxDiscountBps: number): boolean {
  return quote.staffDiscount <= 0 || quote.staffDiscount <= percentInRupees(quote.subtotal, maxDiscountBps);
}
