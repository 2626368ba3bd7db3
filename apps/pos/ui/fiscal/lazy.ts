// The fiscal area's entry for what loads on first use, for the settings screen: the Tax page.
export { TaxPage } from './tax/TaxPage';
export type { StoreDetailsFields, TaxPageParts } from './tax/tax_page_parts';
