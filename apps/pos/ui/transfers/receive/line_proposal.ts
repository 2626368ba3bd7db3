// What matching proposes for one line of an incoming transfer, and how one existing product is
// turned into that proposal: the unit that will hold the stock and the batch it goes into.
import { sameUnitPrice } from '../../stock';
import type { LineSnapshot } from './incoming_payload';
import { baseUnitNameOf, nameKey, unitsCompatible } from './name_keys';

export type MatchedBy = 'master_id' | 'barcode' | 'name' | 'manual';

/** One of this branch's products as the place for a line's stock. */
export interface ProductChoice {
  productId: string;
  productName: string;
  strength: string;
  manufacturerName: string;
  unitId: string;
  unitName: string;
  unitFactor: number;
  batch: 'existing' | 'new';
  batchId: string | null;
  baseUnitName: string;
  unitsCompatible: boolean;
}

export type LineProposal =
  | ({ kind: 'existing-product'; lineId: string; matchedBy: MatchedBy } & ProductChoice)
  | { kind: 'ambiguous'; lineId: string; candidates: ProductChoice[] }
  | { kind: 'new-product'; lineId: string; productName: string; strength: string };

export interface StoreProduct {
  id: string;
  name: string;
  strength: string;
  masterId: string | null;
  manufacturerName: string;
}

export interface StoreUnit {
  id: string;
  productId: string;
  name: string;
  factor: number;
  isBase: boolean;
}

export interface StoreBatch {
  id: string;
  productId: string;
  batchNo: string;
  expiry: number;
  mrpPerPack: number;
  unitCostBase: number;
  /** The factor of the batch's pack unit (retired units still price their batches). */
  packFactor: number;
}

/** Live units in factor order, then id: the order every choice among them follows. */
export function unitOrder(units: readonly StoreUnit[]): StoreUnit[] {
  return [...units].sort((a, b) => a.factor - b.factor || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/**
 * The unit that holds the line's stock: of the units with the pack's factor, the one with the
 * pack's name, else the first; with no unit of that factor, the first with the pack's name;
 * else the base unit; else the first unit.
 */
export function holdingUnit<U extends { name: string; factor: number; isBase: boolean }>(
  ordered: readonly U[],
  pack: { name: string; factor: number },
): U | undefined {
  const packName = nameKey(pack.name);
  const sameFactor = ordered.filter((u) => u.factor === pack.factor);
  if (sameFactor.length > 0) return sameFactor.find((u) => nameKey(u.name) === packName) ?? sameFactor[0];
  return ordered.find((u) => nameKey(u.name) === packName) ?? ordered.find((u) => u.isBase) ?? ordered[0];
}

/** The batch with the snapshot's number, expiry and price per base unit, if the product has one. */
export function sameBatch(batches: readonly StoreBatch[], snapshot: LineSnapshot): StoreBatch | undefined {
  return batches.find(
    (b) =>
      b.batchNo === snapshot.batchNo &&
      b.expiry === snapshot.expiry &&
      sameUnitPrice(b.mrpPerPack, b.packFactor, snapshot.mrpPerPack, snapshot.packUnit.factor),
  );
}

/** The product as the place for the line, or null when it has no live unit to hold stock. */
export function choiceFor(
  product: StoreProduct,
  units: readonly StoreUnit[],
  batches: readonly StoreBatch[],
  snapshot: LineSnapshot,
): ProductChoice | null {
  const ordered = unitOrder(units);
  const unit = holdingUnit(ordered, snapshot.packUnit);
  if (unit === undefined) return null;
  const batch = sameBatch(batches, snapshot);
  return {
    productId: product.id,
    productName: product.name,
    strength: product.strength,
    manufacturerName: product.manufacturerName,
    unitId: unit.id,
    unitName: unit.name,
    unitFactor: unit.factor,
    batch: batch === undefined ? 'new' : 'existing',
    batchId: batch?.id ?? null,
    baseUnitName: baseUnitNameOf(ordered),
    unitsCompatible: unitsCompatible(ordered, snapshot.units),
  };
}
