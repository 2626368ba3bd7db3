// Rounding the bill to Rs 10 for stores that want round totals, and sharing the difference
// over the lines so that every line and batch still adds up to the bill. A bill is rounded up
// only when nobody gave a discount and no tax authority sees it; then the cashier may still
// round it down.
import { apportionRupees } from '../kit/money/money';
import type { QuoteLine } from './quote';

const STEP = 1_000;
const HALF_STEP = 500;
/** Below Rs 100 an odd bill is always rounded up, never down. */
const SMALL_BILL = 10_000;

export interface RoundingOptions {
  reportsToAuthority: boolean;
  roundDown: boolean;
  /** The cart has any line or bill discount. */
  discounted: boolean;
}

export interface RoundedBill {
  total: number;
  canRoundDown: boolean;
}

const down = (total: number) => total - (total % STEP);

/** `total` (whole rupees, 0 or more) rounded to Rs 10; under Rs 10 it stays as it is. */
export function roundBillTotal(total: number, options: RoundingOptions): RoundedBill {
  if (total < STEP) return { total, canRoundDown: false };
  if (options.reportsToAuthority || options.discounted) return { total: down(total), canRoundDown: false };
  const rest = total % STEP;
  const roundsUp = rest > 0 && (total < SMALL_BILL || rest > HALF_STEP);
  if (!roundsUp) return { total: total - rest, canRoundDown: false };
  return { total: options.roundDown ? down(total) : down(total) + STEP, canRoundDown: true };
}

/**
 * Shares `difference` (rounded minus unrounded total) over the lines' discounts: rounding down
 * grows them in proportion to what each line still costs, rounding up lowers them below 0 in
 * proportion to the lines' amounts.
 */
export function spreadRounding(lines: Pick<QuoteLine, 'amount' | 'discount'>[], difference: number): void {
  if (difference === 0 || lines.length === 0) return;
  if (difference < 0) {
    const shares = apportionRupees(-difference, lines.map((line) => line.amount - line.discount));
    lines.forEach((line, i) => (line.discount += shares[i]));
  } else {
    const shares = apportionRupees(difference, lines.map((line) => line.amount));
    lines.forEach((line, i) => (line.discount -= shares[i]));
  }
}
