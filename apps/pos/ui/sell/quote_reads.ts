// Everything pricing needs from the database, in four reads whatever the size of the cart: the
// products, their units, their sellable batches and the store's pricing settings. The first
// three and the last are separate reads, so that a quote that keeps what it read before
// (requote_cart.ts) can ask for some products alone.
import { and, asc, eq, inArray, isNull } from 'drizzle-orm';

import { storeFilter, type DomainContext } from '../data';
import { products, productUnits, store } from '../data/schema';
import { DAY_MS } from '../stock';
import { allocateFefo, type FefoList, type FefoNeed } from './allocate_fefo';

/** The expiry alert window of a store without a settings row, in days. */
const DEFAULT_ALERT_DAYS = 90;

export interface PricedProduct {
  id: string;
  name: string;
  strength: string;
  taxBps: number;
  rxRequired: boolean;
  controlled: boolean;
  isActive: boolean;
  /** The first live base unit's name, or null when the product has none. */
  baseUnitName: string | null;
}

export interface PricedUnit {
  id: string;
  productId: string;
  name: string;
  factor: number;
  canSell: boolean;
}

/** What pricing knows of some products. */
export interface ProductFacts {
  products: Map<string, PricedProduct>;
  units: Map<string, PricedUnit>;
  /** Each product's FEFO list; lines of one product take from the same list. */
  fefo: Map<string, FefoList>;
}

/** The store's settings that pricing follows. */
export interface PricingSettings {
  /** A batch expiring within this many ms of now is near expiry. */
  nearExpiryMs: number;
  roundTotals: boolean;
  reportsToAuthority: boolean;
}

export type QuoteFacts = ProductFacts & PricingSettings;

/** What pricing needs for `productIds`; the batches are read as far as `needs` (the lines) take. */
export async function readQuoteFacts(
  ctx: DomainContext,
  productIds: readonly string[],
  now: number,
  needs: readonly FefoNeed[],
): Promise<QuoteFacts> {
  const [facts, settings] = await Promise.all([readProductFacts(ctx, productIds, now, needs), readPricingSettings(ctx)]);
  return { ...facts, ...settings };
}

/** The products, units and FEFO lists of `productIds`: three reads, whatever their number. */
export async function readProductFacts(
  ctx: DomainContext,
  productIds: readonly string[],
  now: number,
  needs: readonly FefoNeed[],
): Promise<ProductFacts> {
  const ids = [...productIds];
  const [productRows, unitRows, fefo] = await Promise.all([
    ctx.db
      .select({
        id: products.id,
        name: products.name,
        strength: products.strength,
        taxBps: products.taxBps,
        rxRequired: products.rxRequired,
        controlled: products.controlled,
        isActive: products.isActive,
      })
      .from(products)
      // By primary key: from about a dozen ids on, the planner would walk every product of the
      // store through the (store, name) index.
      .where(and(storeFilter(products.storeId, ctx.storeId), inArray(products.id, ids), isNull(products.deletedAt))),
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
      .where(and(eq(productUnits.storeId, ctx.storeId), inArray(productUnits.productId, ids), isNull(productUnits.deletedAt)))
      .orderBy(asc(productUnits.createdAt), asc(productUnits.id)),
    allocateFefo(ctx, ids, now, needs),
  ]);

  const baseNames = new Map<string, string>();
  const units = new Map<string, PricedUnit>();
  for (const { isBase, ...unit } of unitRows) {
    units.set(unit.id, unit);
    if (isBase && !baseNames.has(unit.productId)) baseNames.set(unit.productId, unit.name);
  }
  return {
    products: new Map(productRows.map((p) => [p.id, { ...p, baseUnitName: baseNames.get(p.id) ?? null }])),
    units,
    fefo,
  };
}

/** The store row's expiry alert window and rounding settings (the defaults without a row): one read. */
export async function readPricingSettings(ctx: DomainContext): Promise<PricingSettings> {
  const settings = await ctx.db
    .select({ alertDays: store.expiryAlertDays, roundTotals: store.roundTotals, authority: store.fiscalAuthority })
    .from(store)
    .where(eq(store.storeId, ctx.storeId))
    .get();
  return {
    nearExpiryMs: (settings?.alertDays ?? DEFAULT_ALERT_DAYS) * DAY_MS,
    roundTotals: settings?.roundTotals ?? false,
    // The same test the fiscal triggers make when a sale is saved.
    reportsToAuthority: settings != null && settings.authority !== null,
  };
}
