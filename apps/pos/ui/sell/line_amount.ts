// What a cart line costs when its quantity comes from batches packed differently (strips of 10
// and boxes of 100, each with its own MRP). Each batch's share is worked out exactly over a
// common denominator, the line is rounded once, and the rounded line is split back over the
// batches so that they add up to it exactly. Rounding each batch on its own would not.
import type { BatchTake, SellableBatch } from './allocate_fefo';
import { apportionRupees, ratioToRupees } from '../kit/money/money';

function gcd(a: bigint, b: bigint): bigint {
  let [x, y] = [a, b];
  while (y !== 0n) [x, y] = [y, x % y];
  return x;
}

const lcm = (a: bigint, b: bigint) => (a / gcd(a, b)) * b;

export interface LineAmount {
  /** Whole rupees, in paisa. */
  amount: number;
  /** Each take's part of `amount`, in the takes' order. */
  amounts: number[];
}

/**
 * With L the least common multiple of the pack factors, each take weighs
 * mrpPerPack × qtyBase × L / packFactor, that is its exact value scaled by L; the line is
 * ratioToRupees(Σ weights, L) and the parts are that amount apportioned by the weights.
 */
export function lineAmount(takes: readonly BatchTake[]): LineAmount {
  if (takes.length === 0) return { amount: 0, amounts: [] };
  const common = takes.reduce((l, take) => lcm(l, BigInt(take.batch.packFactor)), 1n);
  const weights = takes.map(
    (take) => BigInt(take.batch.mrpPerPack) * BigInt(take.qtyBase) * (common / BigInt(take.batch.packFactor)),
  );
  const amount = ratioToRupees(
    weights.reduce((sum, w) => sum + w, 0n),
    common,
  );
  return { amount, amounts: apportionRupees(amount, weights) };
}

/**
 * The price of one chosen unit at the product's earliest sellable batch, for the screen only:
 * a line's amount is never this times its quantity. 0 without a batch.
 */
export function shownUnitPrice(earliest: SellableBatch | undefined, unitFactor: number): number {
  if (earliest === undefined) return 0;
  return ratioToRupees(BigInt(earliest.mrpPerPack) * BigInt(unitFactor), BigInt(earliest.packFactor));
}
