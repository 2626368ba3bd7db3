// Cost arithmetic in exact integers, including products far past 2^53.
import { describe, expect, it } from 'vitest';

import { costValue, divideRoundHalfUp, sameUnitPrice, unitCostBase } from './unit_cost';

const line = { qty: 10, bonusQty: 0, packFactor: 100, tradePrice: 5_000, discountBps: 0, tax: 0 };

describe('unit cost of a purchase line', () => {
  it.each([
    ['bonus packs lower every unit\'s cost', { ...line, bonusQty: 1 }, 454_545],
    ['no bonus', line, 500_000],
    ['discount and tax for the whole line', { qty: 2, bonusQty: 0, packFactor: 10, tradePrice: 1_000, discountBps: 1_000, tax: 180 }, 990_000],
    ['exactly half rounds up', { qty: 1, bonusQty: 0, packFactor: 20_000, tradePrice: 1, discountBps: 0, tax: 0 }, 1],
    ['just under half rounds down', { qty: 1, bonusQty: 0, packFactor: 20_001, tradePrice: 1, discountBps: 0, tax: 0 }, 0],
    ['a line whose cost passes 2^53', { qty: 99_999_999, bonusQty: 1, packFactor: 7, tradePrice: 9_999_999_999, discountBps: 1, tax: 123 }, 14_284_285_570_014],
  ])('%s', (_name, input, want) => {
    expect(unitCostBase(input)).toBe(want);
  });

  it.each([
    ['no packs at all', { ...line, qty: 0 }],
    ['a pack of nothing', { ...line, packFactor: 0 }],
    ['returns outweighing bonus', { ...line, qty: 1, bonusQty: -2 }],
  ])('refuses %s', (_name, input) => {
    expect(() => unitCostBase(input)).toThrow(new RangeError('qty + bonusQty and packFactor must combine to a positive number of base units'));
  });
});

describe('exact integer helpers', () => {
  it('divides rounding half up, in the kind of number given', () => {
    expect([divideRoundHalfUp(7, 2), divideRoundHalfUp(5, 3), divideRoundHalfUp(4, 3), divideRoundHalfUp(0, 9)]).toEqual([4, 2, 1, 0]);
    expect(divideRoundHalfUp(2n ** 60n + 1n, 2n)).toBe(2n ** 59n + 1n);
    expect(() => divideRoundHalfUp(1.5, 2)).toThrow(RangeError);
  });

  it('compares prices by cross products', () => {
    expect(sameUnitPrice(1_000, 10, 100, 1)).toBe(true);
    expect(sameUnitPrice(1_000, 3, 333, 1)).toBe(false);
    // As doubles both cross products would round to the same value.
    expect(sameUnitPrice(2n ** 53n + 1n, 2n, 2n ** 54n + 2n, 4n)).toBe(true);
    expect(sameUnitPrice(2n ** 53n + 1n, 2n, 2n ** 54n + 3n, 4n)).toBe(false);
  });

  it.each([
    [12, 454_545, 545],
    [1, 5_000, 1],
    [1, 4_999, 0],
    [100_000_000, 454_545_455, 4_545_454_550_000],
    // Worked out in doubles this product would round one paisa too high.
    [100_000_016, 123_456_789_015, 1_234_568_087_680_862],
  ])('values %i units at %i as %i paisa', (qty, ucb, paisa) => {
    expect(costValue(qty, ucb)).toBe(paisa);
  });
});
