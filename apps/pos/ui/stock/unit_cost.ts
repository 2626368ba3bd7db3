// Cost arithmetic in exact integers. A batch's cost is kept per base unit in 1/10,000 paisa
// (`unit_cost_base`), so products of quantities, prices and basis points soon pass 2^53;
// everything is worked out in bigint and only the answer, which is small again, becomes a
// number. A non-integer argument is a programmer's error and throws RangeError (BigInt's own).

/** An exact integer: a bigint, or a number that is a safe integer. */
export type ExactInt = bigint | number;

const big = (value: ExactInt): bigint => BigInt(value);

export interface PurchaseLineCost {
  /** Packs bought. */
  qty: number;
  /** Packs given free; they lower the cost of every unit. */
  bonusQty: number;
  /** Base units in one pack. */
  packFactor: number;
  /** Paisa per pack. */
  tradePrice: number;
  discountBps: number;
  /** Paisa for the whole line. */
  tax: number;
}

/** The cost of one base unit of a purchase line, in 1/10,000 paisa, rounded half up. */
export function unitCostBase(line: PurchaseLineCost): number {
  const units = (big(line.qty) + big(line.bonusQty)) * big(line.packFactor);
  if (units <= 0n) {
    throw new RangeError('qty + bonusQty and packFactor must combine to a positive number of base units');
  }
  const cost = big(line.qty) * big(line.tradePrice) * (10_000n - big(line.discountBps)) + big(line.tax) * 10_000n;
  return Number((cost + units / 2n) / units);
}

/** a / b rounded half up for a ≥ 0 and b > 0: (a + ⌊b / 2⌋) / b, truncated. Numbers in, a number out. */
export function divideRoundHalfUp(a: number, b: number): number;
export function divideRoundHalfUp(a: ExactInt, b: ExactInt): bigint;
export function divideRoundHalfUp(a: ExactInt, b: ExactInt): bigint | number {
  const quotient = (big(a) + big(b) / 2n) / big(b);
  return typeof a === 'number' && typeof b === 'number' ? Number(quotient) : quotient;
}

/** True when a / b and c / d are the same price: a × d = c × b. */
export function sameUnitPrice(a: ExactInt, b: ExactInt, c: ExactInt, d: ExactInt): boolean {
  return big(a) * big(d) === big(c) * big(b);
}

/** The paisa value of a quantity at a unit cost: round(qty × unitCostBase / 10,000), half up. */
export function costValue(qty: number, unitCostBase: number): number {
  return Number(divideRoundHalfUp(big(qty) * big(unitCostBase), 10_000n));
}
