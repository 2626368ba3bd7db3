// What the discount dialog's typed value means: a discount to set, none (empty or 0), or the
// text that says what is wrong with it. Percent is kept in basis points, rupees in paisa.
import { formatRupees, parsePercentBps, parseRupees } from '../../kit/format';
import type { Discount } from '../cart_input';

export type DiscountKind = Discount['kind'];

export type DiscountReading =
  | { ok: true; discount: Discount | null }
  | { ok: false; error: { key: string; values?: Record<string, string> } };

const ALL_OF_IT_BPS = 10_000;
const RANGE = { ok: false, error: { key: 'sell.discount.range' } } as const;

/** `base` is the amount the discount comes off (paisa); rupees above it are refused. */
export function readDiscountInput(kind: DiscountKind, text: string, base: number): DiscountReading {
  if (text.trim() === '') return { ok: true, discount: null };
  if (kind === 'percent') {
    const bps = parsePercentBps(text);
    if (Number.isNaN(bps) || bps < 0 || bps > ALL_OF_IT_BPS) return RANGE;
    return { ok: true, discount: bps === 0 ? null : { kind, value: bps } };
  }
  const paisa = parseRupees(text);
  if (Number.isNaN(paisa) || paisa < 0) return RANGE;
  if (paisa % 100 !== 0) return { ok: false, error: { key: 'sell.discount.whole' } };
  if (paisa > base) return { ok: false, error: { key: 'sell.discount.max', values: { max: formatRupees(base) } } };
  return { ok: true, discount: paisa === 0 ? null : { kind, value: paisa } };
}

/** An existing discount as the field shows it: percent or rupees. */
export function discountInputText(discount: Discount | null): string {
  return discount === null ? '' : String(discount.value / 100);
}
