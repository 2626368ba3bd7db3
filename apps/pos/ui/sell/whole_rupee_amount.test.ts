import { describe, expect, it } from 'vitest';

import { wholeRupeeAmount } from './whole_rupee_amount';

describe('wholeRupeeAmount', () => {
  const schema = wholeRupeeAmount('Enter a discount in rupees');
  const cases: [unknown, string | null][] = [
    [0, null],
    [12_500, null],
    [10_000_000_000, null],
    ['100', 'Enter a discount in rupees'],
    [undefined, 'Enter a discount in rupees'],
    [Number.NaN, 'Enter a discount in rupees'],
    [100.5, 'Enter a discount in rupees'],
    [-100, 'Enter a discount in rupees'],
    [10_000_000_100, 'Amount is too large'],
    [150, 'Use whole rupees'],
  ];
  it.each(cases)('%s → %s', (value, message) => {
    const result = schema.safeParse(value);
    expect(result.success ? null : result.error.issues[0]?.message).toBe(message);
  });
});
