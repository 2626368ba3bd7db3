// A low-stock row as the dashboard shows it: on hand, a slash, the reorder level and the unit,
// counted in the unit the product is bought in when it has one larger than its base unit.
import type { LowStockRow } from './dashboard_summary';

/** Base units in buying units, to one decimal. */
const inUnits = (qty: number, factor: number) => Math.round((qty / factor) * 10) / 10;

export function lowStockText(row: LowStockRow): string {
  const unit = row.buyUnit !== null && row.buyUnit.factor > 1 ? row.buyUnit : { name: row.baseUnitName, factor: 1 };
  return `${inUnits(row.qtyOnHand, unit.factor)} / ${inUnits(row.reorderLevel, unit.factor)} ${unit.name}`.trim();
}
