// The pack text shown under a search result: the net quantity of a bottle or tube, else how
// many loose units a strip and how many strips a box hold, else the unit the item is sold in.
import type { CatalogPack } from './catalog_pack';

type Lookup = (key: string, args?: Record<string, unknown>) => string;

const COUNTED_UNITS: ReadonlySet<string> = new Set(['strip', 'box', 'pack']);

const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

function unitPart(t: Lookup, unit: string, count: number): string {
  const word = unit.toLowerCase();
  return COUNTED_UNITS.has(word) ? t(`catalog.${word}`, { count }) : capitalised(unit);
}

/** "100ml", "Strip of 10 · Box of 3", "Bottle", … */
export function describePack(t: Lookup, pack: CatalogPack): string {
  const net = pack.netQuantity.trim();
  if (net !== '') return net;
  const parts: string[] = [];
  if (pack.packSize > 1 && pack.packUnit !== '') parts.push(unitPart(t, pack.packUnit, pack.packSize));
  if (pack.boxSize > 0) parts.push(unitPart(t, pack.boxUnit || 'box', pack.boxSize));
  return parts.length > 0 ? parts.join(' · ') : capitalised(pack.baseUnit || pack.packUnit);
}
