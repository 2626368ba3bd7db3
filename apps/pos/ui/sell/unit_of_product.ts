// The unit a counter tool was given for a product: it must be one of the product's live units.
// Missed sales and quick receive both name a product and one of its units.
import { DomainError, DomainErrorCode } from '../data';
import type { ProductUnit } from '../stock';

export const CHOOSE_UNIT_OF_PRODUCT = 'Choose a unit of this product';

/** The unit among `units` (the product's live units), else VALIDATION "Choose a unit of this product". */
export function unitOfProduct(units: readonly ProductUnit[], unitId: string): ProductUnit {
  const unit = units.find((u) => u.id === unitId);
  if (unit === undefined) throw new DomainError(DomainErrorCode.VALIDATION, CHOOSE_UNIT_OF_PRODUCT);
  return unit;
}
