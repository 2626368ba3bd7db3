// What one returned quantity of a sale line gives back. Refunds are the line's price share,
// rounded to whole rupees, and the last return of a line takes exactly what is left, so the
// rounding of earlier partial refunds never lets a line's refunds pass or fall short of its
// total. Pure.
import { ratioToRupees } from '../../kit/money/money';

/** The figures of a sale line a refund depends on; paisa and base units. */
export interface RefundableLine {
  qtyBase: number;
  lineTotal: number;
  returnedQtyBase: number;
  returnedAmount: number;
}

/** The refund in paisa for `qtyBase` more base units of the line. */
export function refundForLine(line: RefundableLine, qtyBase: number): number {
  const leftQty = line.qtyBase - line.returnedQtyBase;
  const leftAmount = line.lineTotal - line.returnedAmount;
  if (qtyBase >= leftQty) return leftAmount;
  // lineTotal × qty reaches 10^18 on the largest lines: exact integers, never floating point.
  const share = ratioToRupees(BigInt(line.lineTotal) * BigInt(qtyBase), BigInt(line.qtyBase));
  return Math.min(leftAmount, share);
}
