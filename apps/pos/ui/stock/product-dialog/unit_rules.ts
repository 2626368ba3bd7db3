// The units section's arithmetic: what a unit contains in words, the unit a new or edited unit
// is counted in, the checks on its size, and the preview line. Pure.
import { pluralizeUnit } from '../../kit/format/quantity';

export interface UnitLike {
  id: string;
  name: string;
  factor: number;
  isBase: boolean;
}

const words = (count: number, name: string) => `${count} ${pluralizeUnit(name, count)}`;

export function largestFirst<T extends UnitLike>(units: readonly T[]): T[] {
  return [...units].sort((a, b) => b.factor - a.factor);
}

/** "-" for the base; "10 strips (100 tablets)" when the next smaller unit divides it; else "100 tablets". */
export function containsText(unit: UnitLike, units: readonly UnitLike[]): string {
  if (unit.isBase) return '-';
  const base = units.find((u) => u.isBase);
  const baseName = base?.name ?? '';
  const smaller = largestFirst(units).find((u) => u.factor < unit.factor && u.id !== unit.id);
  if (smaller === undefined || smaller.isBase || smaller.factor <= 1 || unit.factor % smaller.factor !== 0) return words(unit.factor, baseName);
  return `${words(unit.factor / smaller.factor, smaller.name)} (${words(unit.factor, baseName)})`;
}

/** The unit an existing unit is counted in by default: the largest smaller one dividing it, else the base. */
export function defaultHolder(unit: UnitLike, units: readonly UnitLike[]): UnitLike | undefined {
  const base = units.find((u) => u.isBase);
  return largestFirst(units).find((u) => u.id !== unit.id && !u.isBase && u.factor < unit.factor && unit.factor % u.factor === 0) ?? base;
}

export type UnitSizeCheck =
  | { ok: true; factor: number }
  | { ok: false; problem: 'wholeCount'; unit: string }
  | { ok: false; problem: 'sameFactor'; count: number; base: string };

/** n of `holder` must be a whole number of 1 or more giving a factor of 2 or more, held by no other unit. */
export function checkUnitSize(countText: string, holder: UnitLike, units: readonly UnitLike[], editing?: string): UnitSizeCheck {
  const text = countText.trim();
  const n = /^\d+$/.test(text) ? Number(text) : Number.NaN;
  const factor = n * holder.factor;
  if (!(n >= 1) || !(factor >= 2)) return { ok: false, problem: 'wholeCount', unit: holder.name };
  if (units.some((u) => u.id !== editing && u.factor === factor)) {
    return { ok: false, problem: 'sameFactor', count: factor, base: units.find((u) => u.isBase)?.name ?? '' };
  }
  return { ok: true, factor };
}

/** "1 box = 10 strips = 100 tablets"; "..." stands in for a name not yet typed. */
export function unitPreview(name: string, countText: string, holder: UnitLike, units: readonly UnitLike[]): string {
  const n = Number(countText.trim());
  const shown = name.trim() === '' ? '...' : name.trim();
  if (!Number.isInteger(n) || n < 1) return `1 ${shown}`;
  const parts = [`1 ${shown}`, words(n, holder.name)];
  if (!holder.isBase) parts.push(words(n * holder.factor, units.find((u) => u.isBase)?.name ?? ''));
  return parts.join(' = ');
}
