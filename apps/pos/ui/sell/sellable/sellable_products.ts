// Products as the counter sees them: what can be sold now (stock in unexpired, active batches),
// the units it can be sold in with a price each, the unit to add by default and the nearest
// expiry. Every search and scan of the selling screen answers these records.
import { and, asc, eq, inArray, isNull } from 'drizzle-orm';

import { storeFilter, type DomainContext } from '../../data';
import { manufacturers, products, productUnits, store } from '../../data/schema';
import { allocateFefo, emptyFefoList, fefoAvailable } from '../allocate_fefo';
import { shownUnitPrice } from '../line_amount';
import { pickDefaultUnit } from './pick_default_unit';

export interface SellableUnit {
  id: string;
  name: string;
  factor: number;
  isBase: boolean;
  /** Whole-rupee paisa at the first sellable batch; null when nothing can be sold. */
  price: number | null;
}

export interface SellableProduct {
  productId: string;
  name: string;
  strength: string;
  /** Empty when the product has no manufacturer. */
  manufacturer: string;
  rxRequired: boolean;
  controlled: boolean;
  /** Base units in active, unexpired batches with stock. */
  qtyOnHand: number;
  baseUnitName: string;
  /** The sellable units, largest factor first. */
  units: SellableUnit[];
  defaultUnitId: string | null;
  /** Expiry of the first batch in FEFO order, or null without one. */
  nearestExpiry: number | null;
}

interface UnitRow {
  id: string;
  productId: string;
  name: string;
  factor: number;
  isBase: boolean;
  canSell: boolean;
}

/**
 * The records of the given products in the order of `ids`; inactive, deleted and unknown ones
 * are left out. `preferred` maps a product to the unit the caller wants added (a scanned
 * barcode's unit). Four reads, none for an empty list.
 */
export async function sellableProducts(
  ctx: DomainContext,
  ids: readonly string[],
  preferred: ReadonlyMap<string, string> = new Map(),
): Promise<SellableProduct[]> {
  const wanted = [...new Set(ids)];
  if (wanted.length === 0) return [];
  const [productRows, unitRows, fefo, settings] = await Promise.all([
    ctx.db
      .select({
        id: products.id,
        name: products.name,
        strength: products.strength,
        manufacturer: manufacturers.name,
        rxRequired: products.rxRequired,
        controlled: products.controlled,
      })
      .from(products)
      .leftJoin(manufacturers, eq(manufacturers.id, products.manufacturerId))
      .where(
        // By primary key: through the (store, name) index the planner would visit every product.
        and(
          storeFilter(products.storeId, ctx.storeId),
          inArray(products.id, wanted),
          eq(products.isActive, true),
          isNull(products.deletedAt),
        ),
      ),
    ctx.db
      .select({
        id: productUnits.id,
        productId: productUnits.productId,
        name: productUnits.name,
        factor: productUnits.factor,
        isBase: productUnits.isBase,
        canSell: productUnits.canSell,
      })
      .from(productUnits)
      .where(and(eq(productUnits.storeId, ctx.storeId), inArray(productUnits.productId, wanted), isNull(productUnits.deletedAt)))
      .orderBy(asc(productUnits.factor), asc(productUnits.createdAt), asc(productUnits.id)),
    allocateFefo(ctx, wanted, ctx.clock.now()),
    ctx.db.select({ stripFirst: store.stripFirst }).from(store).where(eq(store.storeId, ctx.storeId)).get(),
  ]);

  const unitsOf = new Map<string, UnitRow[]>();
  for (const unit of unitRows) {
    const list = unitsOf.get(unit.productId);
    if (list === undefined) unitsOf.set(unit.productId, [unit]);
    else list.push(unit);
  }
  const stripFirst = settings?.stripFirst ?? false;

  const records = new Map<string, SellableProduct>();
  for (const product of productRows) {
    const list = fefo.get(product.id) ?? emptyFefoList();
    const first = list.batches[0];
    const qtyOnHand = fefoAvailable(list);
    const all = unitsOf.get(product.id) ?? [];
    const sellable = all.filter((unit) => unit.canSell);
    // The box is hidden, not unsellable: a scan of its barcode still sells the next unit down.
    const hidden = stripFirst && sellable.length >= 3 ? sellable.pop() : undefined;
    const wantedUnit = preferred.get(product.id);
    const preferredUnit = wantedUnit === undefined ? undefined : all.find((unit) => unit.id === wantedUnit);
    const defaultUnit =
      preferredUnit !== undefined && preferredUnit.id === hidden?.id
        ? sellable[sellable.length - 1]
        : (preferredUnit ?? pickDefaultUnit(sellable, qtyOnHand));
    records.set(product.id, {
      productId: product.id,
      name: product.name,
      strength: product.strength,
      manufacturer: product.manufacturer ?? '',
      rxRequired: product.rxRequired,
      controlled: product.controlled,
      qtyOnHand,
      baseUnitName: (all.find((unit) => unit.isBase) ?? sellable[0])?.name ?? '',
      units: sellable
        .map((unit) => ({
          id: unit.id,
          name: unit.name,
          factor: unit.factor,
          isBase: unit.isBase,
          price: first === undefined ? null : shownUnitPrice(first, unit.factor),
        }))
        .reverse(),
      defaultUnitId: defaultUnit?.id ?? null,
      nearestExpiry: first?.expiry ?? null,
    });
  }
  return wanted.flatMap((id) => records.get(id) ?? []);
}

/** One product's record, or null when it is inactive, deleted or unknown. */
export async function getSellableProduct(ctx: DomainContext, productId: string): Promise<SellableProduct | null> {
  const [record] = await sellableProducts(ctx, [productId]);
  return record ?? null;
}
