// Where a PCT suggestion came from, in words: the product form and the tax page show it beside
// the suggested code.
import type { PctSuggestion } from './pct_suggestions';

export function pctSuggestionSource(s: PctSuggestion, t: (key: string, args?: Record<string, string>) => string): string {
  if (s.from === 'salts') return t('fiscal.product.fromSalts', { salts: s.salts });
  if (s.from === 'catalogue') return t('fiscal.product.fromCatalogue', { salts: s.salts });
  return t('fiscal.product.fromName');
}
