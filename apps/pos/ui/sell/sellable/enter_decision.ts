// What Enter in the selling screen's search box does, once the barcode lookup (and, for an empty
// list, a fresh search) has answered. Scanners end every code with Enter, so the order matters:
// a known barcode always wins, a run of digits is never mistaken for a name, and only when
// nothing at all was found does a code-like text count as an unknown barcode.
import type { SellableProduct } from './sellable_products';

export type EnterAction =
  | { kind: 'none' }
  | { kind: 'add'; product: SellableProduct; unitId: string }
  | { kind: 'unknownCode'; code: string };

export interface EnterState {
  /** The box's text, trimmed. */
  text: string;
  barcodeMatch: SellableProduct | null;
  /** The current list, or the fresh search's answer when the list was empty. */
  results: readonly SellableProduct[];
  selected: number;
}

/** Six or more digits and nothing else: what a scanner types. */
export function isScannedCode(text: string): boolean {
  return /^\d{6,}$/.test(text);
}

/** With nothing found, a text of six or more characters without spaces that holds a digit. */
function looksLikeCode(text: string): boolean {
  return text.length >= 6 && !/\s/.test(text) && /\d/.test(text);
}

/** A product is added in its default unit; one without a default unit is not added. */
export function addAction(product: SellableProduct): EnterAction {
  return product.defaultUnitId === null ? { kind: 'none' } : { kind: 'add', product, unitId: product.defaultUnitId };
}

export function decideEnter({ text, barcodeMatch, results, selected }: EnterState): EnterAction {
  if (text === '') return { kind: 'none' };
  if (barcodeMatch !== null) return addAction(barcodeMatch);
  if (isScannedCode(text)) return { kind: 'unknownCode', code: text };
  const chosen = results[selected] ?? results[0];
  if (chosen !== undefined) return addAction(chosen);
  if (looksLikeCode(text)) return { kind: 'unknownCode', code: text };
  return { kind: 'none' };
}
