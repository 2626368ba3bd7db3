// The description of a sent line that travels with the transfer: enough of the product and the
// batch for the receiving branch to find or create both without reading anything here. It is
// frozen when the transfer is sent, so later edits of the product do not change what was sent.
// Keys are written in a fixed order.
import { and, asc, eq, inArray, isNull } from 'drizzle-orm';

import type { DomainContext } from '../../data';
import { generics, manufacturers, productBarcodes, productGenerics, products, productUnits } from '../../data/schema';
import type { Batch } from '../../stock';

export interface LineSnapshot {
  productName: string;
  strength: string;
  dosageForm: string;
  manufacturerName: string;
  masterId: string | null;
  generics: { name: string; strength: string }[];
  barcodes: { code: string; unitName: string; unitFactor: number }[];
  units: { name: string; factor: number; isBase: boolean }[];
  packUnit: { name: string; factor: number };
  batchNo: string;
  expiry: number;
  mrpPerPack: number;
  tradePricePerPack: number;
  unitCostBase: number;
}

export type SnapshotProduct = Pick<typeof products.$inferSelect, 'id' | 'name' | 'strength' | 'dosageForm' | 'manufacturerId' | 'masterId'>;
type SnapshotBatch = Pick<Batch, 'packUnitId' | 'batchNo' | 'expiry' | 'mrpPerPack' | 'tradePricePerPack' | 'unitCostBase'>;

interface SnapshotUnit {
  id: string;
  name: string;
  factor: number;
  isBase: boolean;
}

/** What the snapshots of a set of products need beside the products and batches themselves. */
export interface SnapshotParts {
  manufacturerNames: Map<string, string>;
  /** Per product: live salts by name. */
  salts: Map<string, { name: string; strength: string }[]>;
  /** Per product: live barcodes by code. */
  barcodes: Map<string, { code: string; unitId: string }[]>;
  /** Per product: live units by factor, then id. */
  units: Map<string, SnapshotUnit[]>;
}

function groupBy<T extends { productId: string }, V>(rows: T[], value: (row: T) => V): Map<string, V[]> {
  const groups = new Map<string, V[]>();
  for (const row of rows) {
    const list = groups.get(row.productId);
    if (list === undefined) groups.set(row.productId, [value(row)]);
    else list.push(value(row));
  }
  return groups;
}

/** Reads the parts for all the given products at once: one read per kind of row. */
export async function readSnapshotParts(ctx: DomainContext, productList: readonly SnapshotProduct[]): Promise<SnapshotParts> {
  const productIds = [...new Set(productList.map((p) => p.id))];
  const makerIds = [...new Set(productList.flatMap((p) => (p.manufacturerId === null ? [] : [p.manufacturerId])))];
  if (productIds.length === 0) return { manufacturerNames: new Map(), salts: new Map(), barcodes: new Map(), units: new Map() };
  const [makers, saltRows, barcodeRows, unitRows] = await Promise.all([
    makerIds.length === 0
      ? Promise.resolve([])
      : ctx.db
          .select({ id: manufacturers.id, name: manufacturers.name })
          .from(manufacturers)
          .where(and(eq(manufacturers.storeId, ctx.storeId), inArray(manufacturers.id, makerIds))),
    ctx.db
      .select({ productId: productGenerics.productId, name: generics.name, strength: productGenerics.strength })
      .from(productGenerics)
      .innerJoin(generics, eq(generics.id, productGenerics.genericId))
      .where(
        and(
          eq(productGenerics.storeId, ctx.storeId),
          inArray(productGenerics.productId, productIds),
          isNull(productGenerics.deletedAt),
          isNull(generics.deletedAt),
        ),
      )
      .orderBy(asc(generics.name), asc(productGenerics.id)),
    ctx.db
      .select({ productId: productBarcodes.productId, code: productBarcodes.code, unitId: productBarcodes.unitId })
      .from(productBarcodes)
      .where(and(eq(productBarcodes.storeId, ctx.storeId), inArray(productBarcodes.productId, productIds), isNull(productBarcodes.deletedAt)))
      .orderBy(asc(productBarcodes.code), asc(productBarcodes.id)),
    ctx.db
      .select({ productId: productUnits.productId, id: productUnits.id, name: productUnits.name, factor: productUnits.factor, isBase: productUnits.isBase })
      .from(productUnits)
      .where(and(eq(productUnits.storeId, ctx.storeId), inArray(productUnits.productId, productIds), isNull(productUnits.deletedAt)))
      .orderBy(asc(productUnits.factor), asc(productUnits.id)),
  ]);
  return {
    manufacturerNames: new Map(makers.map((m) => [m.id, m.name])),
    salts: groupBy(saltRows, ({ name, strength }) => ({ name, strength })),
    barcodes: groupBy(barcodeRows, ({ code, unitId }) => ({ code, unitId })),
    units: groupBy(unitRows, ({ id, name, factor, isBase }) => ({ id, name, factor, isBase })),
  };
}

/** The snapshot of one line: its product, the batch it leaves from, and the product's parts. */
export function buildLineSnapshot(product: SnapshotProduct, batch: SnapshotBatch, parts: SnapshotParts): LineSnapshot {
  const units = parts.units.get(product.id) ?? [];
  const unitOf = (id: string) => units.find((u) => u.id === id);
  const pack = unitOf(batch.packUnitId);
  return {
    productName: product.name,
    strength: product.strength,
    dosageForm: product.dosageForm,
    manufacturerName: product.manufacturerId === null ? '' : (parts.manufacturerNames.get(product.manufacturerId) ?? ''),
    masterId: product.masterId ?? null,
    generics: (parts.salts.get(product.id) ?? []).map(({ name, strength }) => ({ name, strength })),
    barcodes: (parts.barcodes.get(product.id) ?? []).map(({ code, unitId }) => {
      const unit = unitOf(unitId);
      return { code, unitName: unit?.name ?? '', unitFactor: unit?.factor ?? 1 };
    }),
    units: units.map(({ name, factor, isBase }) => ({ name, factor, isBase })),
    packUnit: { name: pack?.name ?? '', factor: pack?.factor ?? 1 },
    batchNo: batch.batchNo,
    expiry: batch.expiry,
    mrpPerPack: batch.mrpPerPack,
    tradePricePerPack: batch.tradePricePerPack,
    unitCostBase: batch.unitCostBase,
  };
}
