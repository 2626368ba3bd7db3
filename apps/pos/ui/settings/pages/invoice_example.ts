// The first invoice number a prefix gives in a year, as the preferences form shows it live,
// and the typed tax percent in basis points.
import { percentToBps } from '../../kit/format/percent';

export const DEFAULT_INVOICE_PREFIX = 'INV';

export function invoiceExample(typedPrefix: string, year: number): string {
  const prefix = typedPrefix.trim().toUpperCase() || DEFAULT_INVOICE_PREFIX;
  return `${prefix}-${year}-000001`;
}

/** A percentage as typed, in basis points; not a number (for the rules to refuse) when empty. */
export function typedPercentToBps(typed: string): number {
  const text = typed.trim();
  if (text === '') return Number.NaN;
  return percentToBps(Number(text));
}
