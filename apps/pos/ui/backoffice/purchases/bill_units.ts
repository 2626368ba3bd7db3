// The units a bill line can be bought in, as the line form offers them, and what the product's
// last posted line pre-fills.
import { rupeesInputText } from '../../kit/format';
import type { LineUnit } from './line_form';
import type { LastPurchasePrice } from './purchase_lookups';

interface UnitRow extends LineUnit {
  canBuy: boolean;
  deletedAt: number | null;
}

/** Live units that can be bought, largest first (a stable sort keeps equal factors in order). */
export function buyableUnits(units: readonly UnitRow[]): LineUnit[] {
  return units
    .filter((u) => u.canBuy && u.deletedAt === null)
    .map(({ id, name, factor }) => ({ id, name, factor }))
    .sort((a, b) => b.factor - a.factor);
}

/** "Strip (×10)", or the bare name for a unit of one. */
export function unitLabel(unit: LineUnit): string {
  return unit.factor > 1 ? `${unit.name} (×${unit.factor})` : unit.name;
}

export interface PricePrefill {
  unitId: string;
  tradePrice?: string;
  mrp?: string;
}

/** The unit to choose and, when the last bill's unit is still offered, its prices as rupee text. */
export function pricePrefill(units: readonly LineUnit[], last: LastPurchasePrice | null): PricePrefill | null {
  if (units.length === 0) return null;
  if (last === null || !units.some((u) => u.id === last.unitId)) return { unitId: units[0].id };
  return { unitId: last.unitId, tradePrice: rupeesInputText(last.tradePrice), mrp: rupeesInputText(last.mrp) };
}
