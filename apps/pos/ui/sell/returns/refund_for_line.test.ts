import { describe, expect, it } from 'vitest';

import { refundForLine, type RefundableLine } from './refund_for_line';

const rs = (rupees: number) => rupees * 100;

describe('refundForLine', () => {
  // A strip of 10 tablets sold for Rs 95.
  const strip = (returnedQtyBase: number, returnedAmount: number): RefundableLine => ({ qtyBase: 10, lineTotal: rs(95), returnedQtyBase, returnedAmount });
  // Rs 100,000,000 over 100,000,000 base units: line total × quantity passes 2^53.
  const huge = (returnedQtyBase: number, returnedAmount: number): RefundableLine => ({
    qtyBase: 100_000_000,
    lineTotal: rs(100_000_000),
    returnedQtyBase,
    returnedAmount,
  });

  it.each<[string, RefundableLine, number, number]>([
    ['3 of 10 for Rs 95: Rs 28.50 rounds up', strip(0, 0), 3, rs(29)],
    ['the next 3', strip(3, rs(29)), 3, rs(29)],
    ['the last 4 take what is left', strip(6, rs(58)), 4, rs(37)],
    ['more than is left still takes only what is left', strip(6, rs(58)), 9, rs(37)],
    ['all 10 at once', strip(0, 0), 10, rs(95)],
    ['the share is capped by the amount left', strip(5, rs(90)), 1, rs(5)],
    // 10^10 × 99,999,999 ≈ 10^18: Rs 1 per unit, to the rupee.
    ['99,999,999 of 100,000,000 units', huge(0, 0), 99_999_999, rs(99_999_999)],
    ['the same after one unit refunded Rs 1', huge(1, rs(1)), 99_999_998, rs(99_999_998)],
    ['the last unit after rounded returns', huge(99_999_999, rs(99_999_998)), 1, rs(2)],
  ])('%s', (_name, line, qty, refund) => {
    expect(refundForLine(line, qty)).toBe(refund);
  });
});
