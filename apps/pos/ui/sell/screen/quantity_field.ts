// The cart row's quantity field: digits only, a whole number from 1 up to what the unit allows
// (the base quantity must stay within one hundred million). Anything else typed is ignored.
const MAX_BASE_QTY = 100_000_000;
/** While the line's unit is not known yet. */
const UNKNOWN_UNIT_MAX = 100_000;

export function maxLineQty(unitFactor: number | null): number {
  if (unitFactor === null || unitFactor <= 0) return UNKNOWN_UNIT_MAX;
  return Math.max(1, Math.floor(MAX_BASE_QTY / unitFactor));
}

/** The quantity the typed text sets, or null when it is to be ignored. */
export function readQuantityInput(text: string, unitFactor: number | null): number | null {
  const digits = text.replace(/[^0-9]/g, '');
  if (digits === '') return null;
  const qty = Number(digits);
  return qty >= 1 && qty <= maxLineQty(unitFactor) ? qty : null;
}
