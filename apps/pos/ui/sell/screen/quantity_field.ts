// The cart row's quantity field: a whole number from 1 up to what the unit allows (the base
// quantity must stay within one hundred million). A text with anything but digits is never cut
// down to its digits ("2.5" is not 25): the line keeps its quantity and the field asks for a
// whole number until it holds digits only.
import { readWholeText } from '../../kit/format/whole_text';

const MAX_BASE_QTY = 100_000_000;
/** While the line's unit is not known yet. */
const UNKNOWN_UNIT_MAX = 100_000;

export function maxLineQty(unitFactor: number | null): number {
  if (unitFactor === null || unitFactor <= 0) return UNKNOWN_UNIT_MAX;
  return Math.max(1, Math.floor(MAX_BASE_QTY / unitFactor));
}

/**
 * What a typed text means for the line: a quantity to set; "notWhole" for a text with anything
 * but digits; "empty" while the field is cleared to type anew; "ignored" for digits out of range.
 */
export type QuantityReading = { kind: 'qty'; qty: number } | { kind: 'notWhole' } | { kind: 'empty' } | { kind: 'ignored' };

export function readQuantityInput(text: string, unitFactor: number | null): QuantityReading {
  const whole = readWholeText(text);
  if (whole.kind !== 'digits') return whole;
  const qty = whole.value;
  return qty >= 1 && qty <= maxLineQty(unitFactor) ? { kind: 'qty', qty } : { kind: 'ignored' };
}
