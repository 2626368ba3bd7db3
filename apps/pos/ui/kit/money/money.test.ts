import { describe, expect, it } from 'vitest';

import {
  apportionRupees,
  apportionSigned,
  includedTax,
  isWholeRupees,
  percentInRupees,
  ratioToRupees,
  roundToRupee,
} from './money';
import { parseWholeRupees } from '../format/money';

const TWO_53 = 2 ** 53;

describe('rounding to rupees', () => {
  it('rounds half away from zero and never gives −0', () => {
    const cases: [number, number][] = [
      [0, 0],
      [49, 0],
      [50, 100],
      [-50, -100],
      [149, 100],
      [149.9, 100],
      [150, 200],
      [-149, -100],
      [-150, -200],
      [-49, 0],
      [-0, 0],
    ];
    for (const [paisa, want] of cases) expect(roundToRupee(paisa), String(paisa)).toBe(want);
  });

  it('knows whole-rupee amounts', () => {
    const cases: [number, boolean][] = [
      [0, true],
      [100, true],
      [-100, true],
      [150, false],
      [100.5, false],
      [TWO_53 * 100, false],
      [Number.NaN, false],
    ];
    for (const [value, want] of cases) expect(isWholeRupees(value), String(value)).toBe(want);
  });

  it('rounds an exact fraction of paisa half up to rupees', () => {
    const cases: [bigint, bigint, number][] = [
      [14_950n, 100n, 100],
      [15_000n, 100n, 200],
      [7n, 3n, 0],
      [0n, 1n, 0],
      [0n, 987_654_321n, 0],
      // An MRP times a large quantity, far past 2^53 before the division.
      [10_000_000_000n * 100_000_000n, 7_000_000n, 142_857_142_900],
    ];
    for (const [n, d, want] of cases) expect(ratioToRupees(n, d), `${n}/${d}`).toBe(want);
    expect(() => ratioToRupees(-1n, 1n)).toThrow(RangeError);
  });
});

describe('apportioning whole rupees', () => {
  it('splits by largest remainder, ties to the earliest part', () => {
    const cases: [number, (bigint | number)[], number[]][] = [
      [1_000, [1, 1, 1], [400, 300, 300]],
      [700, [2, 1], [500, 200]],
      [0, [0, 0], [0, 0]],
      [500, [0, 0], [300, 200]],
      [500, [0, 3], [0, 500]],
      [12_345_600, [], []],
      // The odd rupee goes to the larger remainder, not the first part.
      [1_000, [1n, 2n], [300, 700]],
    ];
    for (const [total, weights, want] of cases) expect(apportionRupees(total, weights), `${total} over ${weights}`).toEqual(want);
  });

  it('puts the total sign on every non-zero share', () => {
    const minus = apportionSigned(-500, [0, 3]);
    expect(minus).toEqual([0, -500]);
    expect(Object.is(minus[0], 0)).toBe(true);
    expect(apportionSigned(-1_000, [1, 1, 1])).toEqual([-400, -300, -300]);
    expect(apportionSigned(1_000, [1, 1, 1])).toEqual([400, 300, 300]);
    expect(apportionSigned(-0, [1, 1]).some((s) => Object.is(s, -0))).toBe(false);
  });

  it('refuses a total that is not a non-negative whole-rupee amount, and negative weights', () => {
    const total = 'total must be a non-negative whole-rupee amount';
    expect(() => apportionRupees(150, [1])).toThrow(new RangeError(total));
    expect(() => apportionRupees(-100, [1])).toThrow(new RangeError(total));
    expect(() => apportionRupees(TWO_53 * 100, [1])).toThrow(new RangeError(total));
    expect(() => apportionSigned(-150, [1])).toThrow(new RangeError(total));
    expect(() => apportionRupees(100, [1, -1])).toThrow(RangeError);
    expect(() => apportionRupees(100, [-1n])).toThrow(RangeError);
    expect(() => apportionRupees(100, [1.5])).toThrow(RangeError);
  });

  // A seeded table, so that a failure names a case that can be run again.
  function* randomCases(count: number): Generator<{ total: number; weights: (bigint | number)[] }> {
    let seed = 0x13_5101;
    const next = () => {
      // mulberry32
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
    };
    const int = (below: number) => Math.floor(next() * below);
    const big = () => (BigInt(int(2 ** 32)) << 32n) | BigInt(int(2 ** 32));
    const weight = (): bigint | number => {
      switch (int(5)) {
        case 0:
          return 0;
        case 1:
          return int(1_000);
        case 2:
          return int(Number.MAX_SAFE_INTEGER);
        case 3:
          return BigInt(TWO_53) + big();
        default:
          return big() * big();
      }
    };
    const rupees = () => {
      switch (int(4)) {
        case 0:
          return int(3);
        case 1:
          return int(100);
        case 2:
          return int(100_000_000);
        default:
          return int(Math.floor(Number.MAX_SAFE_INTEGER / 100));
      }
    };
    for (let i = 0; i < count; i += 1) {
      const weights = Array.from({ length: 1 + int(8) }, weight);
      const total = rupees() * 100;
      yield { total: int(2) === 0 || total === 0 ? total : -total, weights };
    }
  }

  it('keeps every share within a rupee of its exact share, the totals exact, and no −0', () => {
    for (const { total, weights } of randomCases(400)) {
      const label = `${total} over ${weights.join(',')}`;
      const shares = apportionSigned(total, weights);
      expect(shares.length, label).toBe(weights.length);
      expect(shares.reduce((a, b) => a + b, 0), label).toBe(total);
      expect(shares.some((s) => Object.is(s, -0)), label).toBe(false);
      if (total >= 0) expect(apportionRupees(total, weights), label).toEqual(shares);

      const rupees = BigInt(Math.abs(total) / 100);
      const given = weights.map((w) => BigInt(w));
      const exact = given.every((w) => w === 0n) ? given.map(() => 1n) : given;
      const sum = exact.reduce((a, b) => a + b, 0n);
      const extra: boolean[] = [];
      const remainders: bigint[] = [];
      exact.forEach((w, i) => {
        const share = BigInt(Math.abs(shares[i]) / 100);
        if (share !== 0n) expect(Math.sign(shares[i]), label).toBe(Math.sign(total));
        // |share − rupees·w/sum| < 1 rupee, in exact integers.
        const off = share * sum - rupees * w;
        expect(off < sum && -off < sum, `${label}: part ${i}`).toBe(true);
        const floor = (rupees * w) / sum;
        extra.push(share > floor);
        remainders.push(rupees * w - floor * sum);
      });
      // The odd rupees went to the largest remainders, earlier parts first among equals.
      exact.forEach((_, i) => {
        exact.forEach((__, j) => {
          if (extra[i] && !extra[j]) {
            const before = remainders[i] > remainders[j] || (remainders[i] === remainders[j] && i < j);
            expect(before, `${label}: part ${i} before part ${j}`).toBe(true);
          }
        });
      });
    }
  });
});

describe('tax and percentages', () => {
  it('takes the tax out of a tax-inclusive amount, half away from zero', () => {
    const cases: [number, number, number][] = [
      [11_800, 1_800, 1_800],
      [100, 1_700, 15],
      [-100, 1_700, -15],
      [12_345, 0, 0],
      [12_345, -100, 0],
      [0, 1_700, 0],
      // Rounds to nothing: 0, not −0.
      [-1, 1, 0],
      // amount × rate passes 2^53.
      [Number.MAX_SAFE_INTEGER, 1_800, 1_373_979_547_333_372],
    ];
    for (const [amount, rate, want] of cases) expect(includedTax(amount, rate), `${amount} at ${rate}`).toBe(want);
    expect(Object.is(includedTax(-1, 1), 0)).toBe(true);
    expect(() => includedTax(100.5, 1_700)).toThrow(RangeError);
  });

  it('takes a percentage in whole rupees, rounding paisa first', () => {
    const cases: [number, number, number][] = [
      [29_900, 50, 200],
      [10_100, 1_000, 1_000],
      [13_000, 500, 700],
      [10_000, 10_000, 10_000],
      [10_000, 0, 0],
      [-10_000, 0, 0],
      [-29_900, 50, -100],
    ];
    for (const [amount, bps, want] of cases) {
      const got = percentInRupees(amount, bps);
      expect(got, `${bps} bps of ${amount}`).toBe(want);
      expect(Object.is(got, -0)).toBe(false);
    }
  });
});

describe('typed whole rupees', () => {
  it('reads digits and commas only', () => {
    const cases: [string, number][] = [
      ['1,250', 125_000],
      [' 40 ', 4_000],
      ['1,000', 100_000],
      ['0', 0],
      ['', 0],
      ['   ', 0],
      ['12.5', Number.NaN],
      ['-5', Number.NaN],
      ['1 000', Number.NaN],
      ['+5', Number.NaN],
      ['1e3', Number.NaN],
      ['Rs 5', Number.NaN],
    ];
    for (const [text, want] of cases) expect(parseWholeRupees(text), JSON.stringify(text)).toBe(want);
  });
});
