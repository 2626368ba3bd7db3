// A cashier's discount limit is typed as a percent and kept in basis points.
export { percentToBps } from '../../kit/format/percent';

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
