// How a line of another branch's transfer is compared with this branch's medicines: names and
// strengths by key, and units by the name of the base unit each side counts stock in.

/** Trimmed, lower-cased, every run of white space one blank. */
export function nameKey(name: string): string {
  return name.trim().toLowerCase().replace(/\s+/g, ' ');
}

/** Trimmed, lower-cased, with no white space at all ("500 mg" and "500mg" are one strength). */
export function strengthKey(strength: string): string {
  return strength.trim().toLowerCase().replace(/\s+/g, '');
}

export interface NamedUnit {
  name: string;
  factor: number;
  isBase: boolean;
}

/** The trimmed name of the base unit of factor 1, else of the first unit of factor 1, else "". */
export function baseUnitNameOf(units: readonly NamedUnit[]): string {
  const base = units.find((u) => u.isBase && u.factor === 1) ?? units.find((u) => u.factor === 1);
  return base === undefined ? '' : base.name.trim();
}

/** The product can hold the line's stock: one of its factor-1 units has the snapshot's base name. */
export function unitsCompatible(productUnits: readonly NamedUnit[], snapshotUnits: readonly NamedUnit[]): boolean {
  const sent = nameKey(baseUnitNameOf(snapshotUnits));
  if (sent === '') return false;
  return productUnits.some((u) => u.factor === 1 && nameKey(u.name) === sent);
}
