// The pure parts of cart pricing: bill rounding, discounts, the discount limit and the cart
// schema's texts.
import { describe, expect, it } from 'vitest';

import { validateInput } from '../data';
import { discountBps } from './discounts';
import { CartInput, CartLineInput, Discount, discountAmount, roundBillTotal, spreadRounding, withinDiscountLimit } from './index';

const rs = (rupees: number) => rupees * 100;

describe('roundBillTotal', () => {
  // C; plain (total, may round down); with a tax authority or a discount; round down asked.
  const table: [number, [number, boolean], number, number][] = [
    [9, [9, false], 9, 9],
    [10, [10, false], 10, 10],
    [15, [20, true], 10, 10],
    [99, [100, true], 90, 90],
    [125, [120, false], 120, 120],
    [126, [130, true], 120, 120],
    [1_506, [1_510, true], 1_500, 1_500],
    [0, [0, false], 0, 0],
    [100, [100, false], 100, 100],
  ];
  const plain = { reportsToAuthority: false, roundDown: false, discounted: false };

  it.each(table)('Rs %i', (c, [total, canRoundDown], strict, asked) => {
    expect(roundBillTotal(rs(c), plain)).toEqual({ total: rs(total), canRoundDown });
    expect(roundBillTotal(rs(c), { ...plain, reportsToAuthority: true })).toEqual({ total: rs(strict), canRoundDown: false });
    expect(roundBillTotal(rs(c), { ...plain, discounted: true })).toEqual({ total: rs(strict), canRoundDown: false });
    // Asking to round down changes nothing but a bill that would have gone up.
    expect(roundBillTotal(rs(c), { ...plain, roundDown: true })).toEqual({ total: rs(asked), canRoundDown });
    expect(roundBillTotal(rs(c), { reportsToAuthority: true, roundDown: true, discounted: true })).toEqual({
      total: rs(strict),
      canRoundDown: false,
    });
  });
});

describe('spreadRounding', () => {
  const lines = (...pairs: [number, number][]) => pairs.map(([amount, discount]) => ({ amount: rs(amount), discount: rs(discount) }));

  it.each<[string, [number, number][], number, number[]]>([
    // Down: over what each line still costs (Rs 90 and Rs 10 left), so the discounts grow.
    ['down by Rs 6', [[100, 10], [20, 10]], -6, [15, 11]],
    // Up: over the amounts, so the discounts go below 0.
    ['up by Rs 4', [[100, 0], [26, 0]], 4, [-3, -1]],
    ['up over a line of Rs 0', [[0, 0], [126, 0]], 4, [0, -4]],
    ['nothing to spread', [[100, 10]], 0, [10]],
  ])('%s', (_name, given, difference, want) => {
    const priced = lines(...given);
    spreadRounding(priced, rs(difference));
    expect(priced.map((line) => line.discount)).toEqual(want.map(rs));
  });

  it('leaves an empty cart alone', () => {
    expect(() => spreadRounding([], rs(4))).not.toThrow();
  });
});

describe('discounts', () => {
  it.each<[string, number, Discount | null, number]>([
    ['none', rs(100), null, 0],
    ['rupees off', rs(100), { kind: 'amount', value: rs(15) }, rs(15)],
    ['rupees off, cut to the amount', rs(100), { kind: 'amount', value: rs(250) }, rs(100)],
    ['a percent', rs(130), { kind: 'percent', value: 500 }, rs(7)],
    ['100 %', rs(130), { kind: 'percent', value: 10_000 }, rs(130)],
    ['a percent of Rs 0', 0, { kind: 'percent', value: 5_000 }, 0],
    ['rupees off Rs 0', 0, { kind: 'amount', value: rs(10) }, 0],
    ['rupees off a negative amount', rs(-10), { kind: 'amount', value: rs(10) }, 0],
  ])('discountAmount: %s', (_name, amount, discount, want) => {
    expect(discountAmount(amount, discount)).toBe(want);
  });

  it.each<[number, number, number]>([
    [rs(3), rs(1_000), 30],
    [rs(1), rs(3), 3_334],
    [rs(1), rs(1), 10_000],
    [0, rs(1_000), 0],
    [rs(5), 0, 0],
    // A discount × 10,000 past 2^53 still rounds up exactly.
    [rs(90_000_000_000_001), rs(90_000_000_000_002), 10_000],
    [rs(1), rs(90_000_000_000_002), 1],
  ])('discountBps of %i on %i is %i', (discount, subtotal, want) => {
    expect(discountBps(discount, subtotal)).toBe(want);
  });

  it.each<[string, number, number, number, boolean]>([
    ['no discount with no allowance', 0, rs(1_000), 0, true],
    ['a bill rounded up with no allowance', rs(-4), rs(126), 0, true],
    ['exactly at the limit', rs(50), rs(1_000), 500, true],
    ['a rupee over', rs(60), rs(1_000), 500, false],
    // The limit is in whole rupees: 50 bps of Rs 299 is Rs 2.
    ['rounded limit', rs(2), rs(299), 50, true],
    ['any discount with no allowance', rs(1), rs(1_000), 0, false],
  ])('withinDiscountLimit: %s', (_name, staffDiscount, subtotal, maxBps, want) => {
    expect(withinDiscountLimit({ staffDiscount, subtotal }, maxBps)).toBe(want);
  });
});

describe('cart schema texts', () => {
  const line = { productId: 'p', unitId: 'u', qty: 1 };
  const firstText = (schema: typeof CartInput | typeof CartLineInput | typeof Discount, value: unknown) => {
    const result = schema.safeParse(value);
    return result.success ? null : result.error.issues[0]?.message;
  };

  it.each<[string, unknown, string | null]>([
    ['qty 1', line, null],
    ['qty 100,000', { ...line, qty: 100_000 }, null],
    ['qty as text', { ...line, qty: '2' }, 'Enter a quantity'],
    ['no qty', { productId: 'p', unitId: 'u' }, 'Enter a quantity'],
    ['qty NaN', { ...line, qty: Number.NaN }, 'Enter a quantity'],
    ['qty 1.5', { ...line, qty: 1.5 }, 'Enter a whole quantity'],
    ['qty 0', { ...line, qty: 0 }, 'Quantity must be at least 1'],
    ['qty 100,001', { ...line, qty: 100_001 }, 'Quantity is too large'],
    ['no product', { ...line, productId: '' }, 'String must contain at least 1 character(s)'],
  ])('line: %s', (_name, value, want) => {
    expect(firstText(CartLineInput, value)).toBe(want);
  });

  it.each<[string, unknown, string | null]>([
    ['Rs 50 off', { kind: 'amount', value: rs(50) }, null],
    ['Rs 50.50 off', { kind: 'amount', value: 5_050 }, 'Use whole rupees'],
    ['a negative amount', { kind: 'amount', value: rs(-5) }, 'Enter a discount in rupees'],
    ['an amount as text', { kind: 'amount', value: '50' }, 'Enter a discount in rupees'],
    ['an amount too large', { kind: 'amount', value: 10_000_000_100 }, 'Amount is too large'],
    ['100 %', { kind: 'percent', value: 10_000 }, null],
    ['a negative percent', { kind: 'percent', value: -1 }, 'Discount cannot be negative'],
    ['over 100 %', { kind: 'percent', value: 10_001 }, 'Discount cannot be more than 100%'],
  ])('discount: %s', (_name, value, want) => {
    expect(firstText(Discount, value)).toBe(want);
  });

  it('fills the defaults and trims the doctor', () => {
    expect(CartInput.parse({ lines: [line], doctorName: '  Dr. Hina  ' })).toEqual({
      lines: [{ ...line, discount: null }],
      invoiceDiscount: null,
      customerId: null,
      doctorName: 'Dr. Hina',
      roundDown: false,
    });
  });

  it.each<[string, unknown, Record<string, string[]>]>([
    ['301 lines', { lines: Array.from({ length: 301 }, () => line) }, { lines: ['A sale can have at most 300 lines'] }],
    ['an 81-letter doctor', { lines: [line], doctorName: 'd'.repeat(81) }, { doctorName: ['Name is too long'] }],
    ['a bad bill discount', { lines: [line], invoiceDiscount: { kind: 'percent', value: 10_001 } }, { invoiceDiscount: ['Discount cannot be more than 100%'] }],
    ['a bad line', { lines: [line, { ...line, qty: 0 }] }, { lines: ['Quantity must be at least 1'] }],
  ])('refuses %s with the field highlighted', (_name, value, fieldErrors) => {
    expect(() => validateInput(CartInput, value)).toThrowError(
      expect.objectContaining({ code: 'VALIDATION', message: 'Please correct the highlighted fields', details: { fieldErrors } }),
    );
  });
});
