// Percentages as typed (a tax rate, a discount limit) and the basis points they are kept in.

/**
 * The percent × 100, rounded half up to a whole number of basis points (12.5 → 1250,
 * 12.25 → 1225, 0.125 → 13). The product is first cleared of binary noise, so that a typed
 * 1.005 counts as the 100.5 it means and rounds up to 101, not down. Not a number in, not a
 * number out.
 */
export function percentToBps(percent: number): number {
  if (!Number.isFinite(percent)) return Number.NaN;
  const exact = Math.round(percent * 100 * 1e6) / 1e6;
  return Math.floor(exact + 0.5);
}

const PLAIN_DECIMAL = /^-?(\d+(\.\d*)?|\.\d+)$/;

/** A typed percent in basis points by percentToBps's rule ("12.5" → 1250); NaN when empty or not a plain decimal. */
export function parsePercentBps(text: string): number {
  const trimmed = text.trim();
  return PLAIN_DECIMAL.test(trimmed) ? percentToBps(Number(trimmed)) : Number.NaN;
}
