// The reorder level is kept in base units but typed in a larger unit (strips, usually), so an
// owner thinks "2 strips" rather than "20 tablets". Pure; the product form converts with it.

export interface ReorderUnit {
  name: string;
  /** Base units in one entered unit; 1 when the entry is kept as typed. */
  factor: number;
}

/**
 * A new product's entry unit: the strip when it is named apart from the base and its size is
 * empty or at least 2, else the base. Only a known strip size of 2 or more scales the entry.
 */
export function newProductReorderUnit(baseName: string, stripName: string, stripSize: number | null): ReorderUnit {
  const strip = stripName.trim();
  const named = strip !== '' && strip.toLowerCase() !== baseName.trim().toLowerCase();
  const sized = stripSize !== null && Number.isFinite(stripSize) && stripSize >= 2;
  if (!named || !(stripSize === null || sized)) return { name: baseName.trim(), factor: 1 };
  return { name: strip, factor: sized ? stripSize : 1 };
}

/** An existing product's entry unit: its smallest unit holding more than one base unit, else the base. */
export function existingReorderUnit(units: readonly { name: string; factor: number; isBase: boolean }[]): ReorderUnit {
  const larger = units.filter((unit) => !unit.isBase && unit.factor > 1).sort((a, b) => a.factor - b.factor);
  if (larger.length > 0) return { name: larger[0].name, factor: larger[0].factor };
  return { name: units.find((unit) => unit.isBase)?.name ?? '', factor: 1 };
}

/** The entry in base units, rounded; NaN stays NaN so the form's check names it. */
export function reorderLevelToBase(entry: number, unit: ReorderUnit): number {
  return Math.round(entry * unit.factor);
}

/** The stored level in the entry unit, with at most two decimals (25 tablets in strips of 10 → "2.5"). */
export function reorderLevelShown(storedBase: number, unit: ReorderUnit): string {
  return String(Math.round((storedBase / unit.factor) * 100) / 100);
}
