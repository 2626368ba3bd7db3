// A purchase line's money: what the distributor charges for the paid units. Bonus units are
// free and carry no price. The discount is rounded half up on the exact product, which passes
// 2^53 long before the amounts themselves do, so it is worked out in bigint.
import { divideRoundHalfUp } from '../../stock';

export interface PurchaseLineMoney {
  qty: number;
  /** Paisa per one of the line's unit. */
  tradePrice: number;
  discountBps: number;
  /** Paisa for the whole line. */
  tax: number;
}

export interface PurchaseLineTotal {
  gross: number;
  discount: number;
  lineTotal: number;
}

export function purchaseLineTotal(line: PurchaseLineMoney): PurchaseLineTotal {
  const gross = BigInt(line.qty) * BigInt(line.tradePrice);
  const discount = divideRoundHalfUp(gross * BigInt(line.discountBps), 10_000n);
  return {
    gross: Number(gross),
    discount: Number(discount),
    lineTotal: Number(gross - discount + BigInt(line.tax)),
  };
}
