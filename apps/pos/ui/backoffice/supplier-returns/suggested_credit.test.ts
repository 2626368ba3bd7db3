import { describe, expect, it } from 'vitest';

import { suggestedCredit } from './suggested_credit';

describe('suggestedCredit', () => {
  it('rounds the cost of the returned units to paisa, halves up, in exact integers', () => {
    const cases: [unitCostBase: number, qtyBase: number, paisa: number][] = [
      [126_000, 15, 189],
      // 1.5 paisa rounds up; just under it rounds down.
      [15_000, 1, 2],
      [14_999, 1, 1],
      [0, 100_000_000, 0],
      // 1,000,005,001 × 99,999,999 = 100,000,499,099,994,999: the remainder 4,999 stays below the
      // half. The product is far past 2^53, where floating point loses its last digits and
      // answers one paisa more.
      [1_000_005_001, 99_999_999, 10_000_049_909_999],
    ];
    for (const [unitCostBase, qtyBase, paisa] of cases) {
      expect(suggestedCredit(unitCostBase, qtyBase), `${unitCostBase} × ${qtyBase}`).toBe(paisa);
    }
  });
});
