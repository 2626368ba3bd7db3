// What one cart row shows, from the cart line, the product's sellable record and the quote's
// line. The quote may still be for an older cart: its line is used only while it is for the
// same product and unit at the same place.
import { productDisplayName } from '../../kit/format';
import type { QuoteLine } from '../quote';
import type { SellableProduct } from '../sellable/sellable_products';
import type { CartLine } from './cart';

export interface CartRowView {
  line: CartLine;
  name: string;
  unitName: string;
  /** null while the unit is not known. */
  unitFactor: number | null;
  /** The units to choose from; empty when there is only one. */
  unitChoices: { id: string; name: string }[];
  rxRequired: boolean;
  quoted: QuoteLine | null;
}

/** The quote's line for the cart line at `index`, while it is for the same product and unit. */
export function quotedLineOf(line: CartLine, index: number, quoteLines: readonly QuoteLine[]): QuoteLine | null {
  const candidate = quoteLines[index];
  return candidate !== undefined && candidate.productId === line.productId && candidate.unitId === line.unitId ? candidate : null;
}

/** The row of `line`; `quoted` is its quote line (quotedLineOf) or null. */
export function cartRowView(line: CartLine, product: SellableProduct | undefined, quoted: QuoteLine | null): CartRowView {
  const unit = product?.units.find((u) => u.id === line.unitId);
  const units = product?.units ?? [];
  const unitChoices = units.length > 1 ? units.map(({ id, name }) => ({ id, name })) : [];
  if (unitChoices.length > 0 && unit === undefined) unitChoices.push({ id: line.unitId, name: quoted?.unitName ?? line.unitId });
  return {
    line,
    name: product !== undefined ? productDisplayName(product.name, product.strength) : quoted !== null ? productDisplayName(quoted.productName, quoted.strength) : '',
    unitName: unit?.name ?? quoted?.unitName ?? '',
    unitFactor: unit?.factor ?? quoted?.unitFactor ?? null,
    unitChoices,
    rxRequired: product?.rxRequired ?? quoted?.rxRequired ?? false,
    quoted,
  };
}
