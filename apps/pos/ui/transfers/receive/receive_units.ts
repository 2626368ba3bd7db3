// The quantity and unit fields of a line in the receive dialog: the units a count can be
// written in (those the sender counted in), the starting count, and how a switch of unit
// rewrites what is typed.
import type { LineSnapshot } from './incoming_payload';
import { baseUnitNameOf } from './name_keys';

export interface ReceiveUnit {
  name: string;
  factor: number;
}

/**
 * The pack unit, every other unit of the snapshot (one per factor) and factor 1 under the base
 * unit's name (`fallbackName` without one), largest factor first.
 */
export function receiveUnits(snapshot: LineSnapshot, fallbackName: string): ReceiveUnit[] {
  const byFactor = new Map<number, string>();
  byFactor.set(snapshot.packUnit.factor, snapshot.packUnit.name.trim());
  for (const unit of snapshot.units) if (!byFactor.has(unit.factor)) byFactor.set(unit.factor, unit.name.trim());
  byFactor.set(1, baseUnitNameOf(snapshot.units) || fallbackName);
  return [...byFactor].map(([factor, name]) => ({ name, factor })).sort((a, b) => b.factor - a.factor);
}

/** "Strip (×10)" above factor 1, the plain name at 1. */
export function receiveUnitLabel(unit: ReceiveUnit): string {
  return unit.factor > 1 ? `${unit.name} (×${unit.factor})` : unit.name;
}

/** The sent quantity in packs when the pack factor divides it, else in base units. */
export function startingQuantity(qtyBase: number, snapshot: LineSnapshot): { qty: string; factor: number } {
  const pack = snapshot.packUnit.factor;
  if (pack > 1 && qtyBase % pack === 0) return { qty: String(qtyBase / pack), factor: pack };
  return { qty: String(qtyBase), factor: 1 };
}

/** A count of one to seven digits, or null. */
export function readReceivedCount(text: string): number | null {
  return /^\d{1,7}$/.test(text) ? Number(text) : null;
}

/** The typed count after a switch of unit: the same base quantity when it divides, else the sent one, else empty. */
export function quantityAfterSwitch(currentBase: number | null, sentBase: number, factor: number): string {
  if (currentBase !== null && currentBase % factor === 0) return String(currentBase / factor);
  if (sentBase % factor === 0) return String(sentBase / factor);
  return '';
}
