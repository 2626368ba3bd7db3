import { describe, expect, it } from 'vitest';

import { purchaseLineTotal } from './purchase_line_total';

describe('purchaseLineTotal', () => {
  it.each([
    ['rounds 125.125 down to 125', { qty: 1, tradePrice: 1_001, discountBps: 1_250, tax: 0 }, { gross: 1_001, discount: 125, lineTotal: 876 }],
    ['adds the tax after the discount', { qty: 1, tradePrice: 1_001, discountBps: 1_250, tax: 40 }, { gross: 1_001, discount: 125, lineTotal: 916 }],
    ['rounds an exact half up', { qty: 1, tradePrice: 1, discountBps: 5_000, tax: 0 }, { gross: 1, discount: 1, lineTotal: 0 }],
    ['takes all of it at 100%', { qty: 3, tradePrice: 777, discountBps: 10_000, tax: 5 }, { gross: 2_331, discount: 2_331, lineTotal: 5 }],
    // gross × bps is about 5 × 10^18: a float would lose the half and round down.
    [
      'keeps the half at the largest quantity and price',
      { qty: 999_999, tradePrice: 999_999_999, discountBps: 5_000, tax: 0 },
      { gross: 999_998_999_000_001, discount: 499_999_499_500_001, lineTotal: 499_999_499_500_000 },
    ],
  ])('%s', (_name, line, want) => {
    expect(purchaseLineTotal(line)).toEqual(want);
  });
});
