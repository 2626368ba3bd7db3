// A line of the reorder list and the quantities it is shown and ordered in: base units turned
// into the product's buying unit (a box, say) when it has one, else kept in base units.
import { formatQuantity } from '../../kit/format';

export interface ReorderSupplier {
  id: string;
  name: string;
  phone: string | null;
}

export interface BuyUnit {
  name: string;
  factor: number;
}

export interface ReorderRow {
  productId: string;
  name: string;
  strength: string;
  manufacturer: string;
  baseUnitName: string;
  qtyOnHand: number;
  reorderLevel: number;
  sold30: number;
  missed30: number;
  /** Base units. */
  suggested: number;
  supplier: ReorderSupplier | null;
  buyUnit: BuyUnit | null;
}

type BuyUnitOf = Pick<ReorderRow, 'buyUnit'>;

function factorOf(row: BuyUnitOf): number {
  return row.buyUnit?.factor ?? 1;
}

/** A base-unit quantity in the row's buying unit, to one decimal. */
export function inBuyUnits(qty: number, row: BuyUnitOf): number {
  return Math.round((qty / factorOf(row)) * 10) / 10;
}

/** Whole buying units to order: at least one whenever anything is suggested. */
export function suggestedOrder(row: Pick<ReorderRow, 'suggested' | 'buyUnit'>): number {
  if (row.suggested <= 0) return 0;
  return Math.max(1, Math.ceil(row.suggested / factorOf(row)));
}

/** What to order in words: "80 tablets" without a buying unit, "3 boxes" with boxes of 30. */
export function orderQuantityText(row: Pick<ReorderRow, 'suggested' | 'buyUnit' | 'baseUnitName'>): string {
  if (row.buyUnit === null) return formatQuantity(row.suggested, row.baseUnitName, []);
  const units = Math.max(1, Math.ceil(row.suggested / row.buyUnit.factor));
  return formatQuantity(units * row.buyUnit.factor, row.baseUnitName, [row.buyUnit]);
}
