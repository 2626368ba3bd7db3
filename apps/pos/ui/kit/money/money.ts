// The shop's rounding rules for selling amounts, in one place: every price, discount, tax,
// refund and typed amount on the selling and back-office sides goes through these rather than
// rounding on its own. Pure: no state, no database.
//
// Money is integer paisa (100 paisa = 1 rupee) and selling amounts are whole rupees. Rates are
// basis points (10,000 = 100 %). Products of money-sized values can pass 2^53, so exact
// figures are bigint and only amounts that stay below 2^53 are plain numbers. A RangeError
// here is a caller's mistake, never a text for the user.

const PAISA_PER_RUPEE = 100;
const BPS_PER_WHOLE = 10_000n;

/** Whole rupees in paisa, half away from zero: 149 → 100, 150 → 200, −150 → −200, −49 → 0 (never −0). */
export function roundToRupee(amount: number): number {
  const magnitude = Math.floor((Math.abs(amount) + 50) / PAISA_PER_RUPEE) * PAISA_PER_RUPEE;
  return amount < 0 && magnitude !== 0 ? -magnitude : magnitude;
}

/** True for a safe integer (|v| ≤ 2^53 − 1) that is a multiple of 100 paisa. */
export function isWholeRupees(value: number): boolean {
  return Number.isSafeInteger(value) && value % PAISA_PER_RUPEE === 0;
}

/** numerator / denominator paisa, rounded half up to whole rupees, as paisa: 14,950/100 → 100. */
export function ratioToRupees(numerator: bigint, denominator: bigint): number {
  if (numerator < 0n) throw new RangeError('numerator must not be negative');
  if (denominator < 1n) throw new RangeError('denominator must be at least 1');
  const rupees = (numerator + 50n * denominator) / (100n * denominator);
  return Number(rupees) * PAISA_PER_RUPEE;
}

function exactWeight(weight: bigint | number): bigint {
  if (typeof weight === 'number' && !Number.isSafeInteger(weight)) {
    throw new RangeError('a number weight must be a safe integer');
  }
  const exact = BigInt(weight);
  if (exact < 0n) throw new RangeError('weights must not be negative');
  return exact;
}

/**
 * Splits a whole-rupee total over the weights by largest remainder: each part gets its floor in
 * rupees and the rupees left over go one each to the largest remainders, ties to the earlier
 * part. Shares are paisa in the weights' order and sum exactly to the total. All weights 0
 * split equally.
 */
export function apportionRupees(total: number, weights: readonly (bigint | number)[]): number[] {
  if (weights.length === 0) return [];
  if (!isWholeRupees(total) || total < 0) throw new RangeError('total must be a non-negative whole-rupee amount');
  const rupees = BigInt(total / PAISA_PER_RUPEE);
  const exact = weights.map(exactWeight);
  const given = exact.reduce((sum, w) => sum + w, 0n);
  const parts = given === 0n ? exact.map(() => 1n) : exact;
  const sum = given === 0n ? BigInt(parts.length) : given;

  const floors = parts.map((w) => (rupees * w) / sum);
  const remainders = parts.map((w, i) => rupees * w - floors[i] * sum);
  let left = rupees - floors.reduce((acc, f) => acc + f, 0n);
  const largestFirst = (a: number, b: number) =>
    remainders[a] === remainders[b] ? a - b : remainders[a] > remainders[b] ? -1 : 1;
  const byRemainder = parts.map((_, i) => i).sort(largestFirst);
  for (const i of byRemainder) {
    if (left === 0n) break;
    floors[i] += 1n;
    left -= 1n;
  }
  return floors.map((r) => Number(r) * PAISA_PER_RUPEE);
}

/** As apportionRupees for a total of either sign: every non-zero share takes the total's sign. */
export function apportionSigned(total: number, weights: readonly (bigint | number)[]): number[] {
  if (total >= 0) return apportionRupees(total, weights);
  return apportionRupees(-total, weights).map((share) => (share === 0 ? 0 : -share));
}

/**
 * The tax inside a tax-inclusive amount, in paisa, half away from zero:
 * amount × rate / (10,000 + rate). Rs 118 at 1,800 bps → 1,800; −100 at 1,700 → −15.
 */
export function includedTax(amount: number, rateBps: number): number {
  if (!Number.isInteger(amount)) throw new RangeError('amount must be a whole number of paisa');
  if (rateBps <= 0 || amount === 0) return 0;
  const rate = BigInt(rateBps);
  const n = BigInt(amount) * rate;
  const d = BPS_PER_WHOLE + rate;
  const magnitude = (2n * (n < 0n ? -n : n) + d) / (2n * d);
  return Number(n < 0n ? -magnitude : magnitude);
}

/**
 * A percentage of an amount in whole rupees: first to whole paisa (halves up), then to whole
 * rupees. The first rounding can carry past the half rupee: 50 bps of Rs 299 is Rs 2.
 */
export function percentInRupees(amount: number, bps: number): number {
  return roundToRupee(Math.round((amount * bps) / Number(BPS_PER_WHOLE)));
}
