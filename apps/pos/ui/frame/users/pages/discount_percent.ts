// A cashier's discount limit is typed as a percent and kept in basis points.

/**
 * The percent × 100, rounded half up to a whole number of basis points (12.5 → 1250,
 * 12.25 → 1225, 0.125 → 13). The product is first cleared of binary noise, so that a typed
 * 1.005 counts as the 100.5 it means and rounds up to 101, not down.
 */
export function percentToBps(percent: number): number {
  if (!Number.isFinite(percent)) return Number.NaN;
  const exact = Math.round(percent * 100 * 1e6) / 1e6;
  return Math.floor(exact + 0.5);
}

/** The percent a limit in basis points shows as: 1250 → "12.5", 1225 → "12.25", 0 → "0". */
export function bpsToPercentText(bps: number): string {
  return String(bps / 100);
}

/**
 * The percent field's text as a number, or null when it holds none ("", " ", "abc", "1e2").
 */
export function parsePercent(text: string): number | null {
  const trimmed = text.trim();
  if (!/^-?(\d+\.?\d*|\.\d+)$/.test(trimmed)) return null;
  return Number(trimmed);
}
