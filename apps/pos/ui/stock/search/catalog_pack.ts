// How an item or a product is packed: a catalogue item's pack turned into the units of a new
// store product, and a store product's units described the way a catalogue item is, so that
// search results of both kinds show their packing alike.

export interface CatalogPack {
  baseUnit: string;
  packUnit: string;
  /** At least 1. */
  packSize: number;
  boxUnit: string;
  /** Packs in a box; 0 without a box. */
  boxSize: number;
  netQuantity: string;
}

/** The loose unit a dosage form is counted in, for items that name no base unit. */
export const DOSAGE_FORM_BASE_UNITS: Readonly<Record<string, string>> = {
  tablet: 'tablet',
  tablets: 'tablet',
  tab: 'tablet',
  caplet: 'tablet',
  capsule: 'capsule',
  capsules: 'capsule',
  cap: 'capsule',
  sachet: 'sachet',
  ampoule: 'ampoule',
  ampule: 'ampoule',
  injection: 'ampoule',
  vial: 'vial',
  suppository: 'suppository',
  lozenge: 'lozenge',
  patch: 'patch',
  pessary: 'pessary',
};

export interface StoreUnit {
  name: string;
  factor: number;
  isBase: boolean;
}

/** The pack of a store product from its live units: the smallest other unit is the pack, the largest (of two or more) the box. */
export function packFromUnits(units: readonly StoreUnit[]): CatalogPack {
  const empty = { baseUnit: '', packUnit: '', packSize: 1, boxUnit: '', boxSize: 0, netQuantity: '' };
  if (units.length === 0) return empty;
  const base = units.find((u) => u.isBase) ?? units[0];
  const others = units.filter((u) => u !== base).sort((a, b) => a.factor - b.factor);
  if (others.length === 0) return { ...empty, baseUnit: base.name, packUnit: base.name };
  const pack = others[0];
  const largest = others[others.length - 1];
  const hasBox = others.length >= 2 && largest.factor > pack.factor;
  return {
    baseUnit: base.name,
    packUnit: pack.name,
    packSize: pack.factor,
    boxUnit: hasBox ? largest.name : '',
    boxSize: hasBox ? Math.round(largest.factor / pack.factor) : 0,
    netQuantity: '',
  };
}

export interface PlannedUnit {
  name: string;
  factor: number;
}

export interface UnitsPlan {
  base: string;
  pack?: PlannedUnit;
  box?: PlannedUnit;
}

export interface PackedItem {
  dosageForm: string;
  baseUnit: string;
  packUnit: string;
  packSize: number;
  boxUnit: string;
  boxSize: number;
}

/** The units a new product of this item gets: its base, and a pack and a box where the item has them. */
export function unitsPlanFromCatalog(item: PackedItem): UnitsPlan {
  const packName = item.packUnit || 'box';
  if (item.baseUnit !== '') {
    const plan: UnitsPlan = { base: item.baseUnit };
    if (item.packSize > 1 && packName !== item.baseUnit) plan.pack = { name: packName, factor: item.packSize };
    if (item.boxSize > 0) plan.box = { name: item.boxUnit || 'box', factor: (plan.pack?.factor ?? 1) * item.boxSize };
    return plan;
  }
  const form = item.dosageForm.trim().toLowerCase();
  const formUnit = Object.hasOwn(DOSAGE_FORM_BASE_UNITS, form) ? DOSAGE_FORM_BASE_UNITS[form] : undefined;
  if (item.packSize <= 1 || formUnit === undefined || formUnit === packName) {
    return { base: item.packSize <= 1 ? packName : (formUnit ?? packName) };
  }
  return { base: formUnit, pack: { name: packName, factor: item.packSize } };
}
