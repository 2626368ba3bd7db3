// The first invoice number a prefix gives in a year, as the preferences form shows it live.
export const DEFAULT_INVOICE_PREFIX = 'INV';

export function invoiceExample(typedPrefix: string, year: number): string {
  const prefix = typedPrefix.trim().toUpperCase() || DEFAULT_INVOICE_PREFIX;
  return `${prefix}-${year}-000001`;
}
