// A low-stock row as the dashboard shows it: on hand, a slash, the reorder level and the unit,
// counted in the unit the product is bought in when it has one larger than its base unit.
import { inBuyUnits } from '../stock/reorder_row';
import type { LowStockRow } from './dashboard_summary';

export function lowStockText(row: LowStockRow): string {
  const unit = row.buyUnit !== null && row.buyUnit.factor > 1 ? row.buyUnit : { name: row.baseUnitName, factor: 1 };
  const counted = { buyUnit: unit };
  return `${inBuyUnits(row.qtyOnHand, counted)} / ${inBuyUnits(row.reorderLevel, counted)} ${unit.name}`.trim();
}
