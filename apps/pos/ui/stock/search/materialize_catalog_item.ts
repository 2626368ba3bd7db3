// Turning a catalogue item into a product of the store: the product with its units, its salt,
// its barcode, its manufacturer and category, in one plan with one audit row. An item that a
// store product already stands for answers that product and writes nothing, so picking the
// same item twice never makes two products.
import { and, eq, isNull } from 'drizzle-orm';

import { assertPermission, auditStep, DomainError, DomainErrorCode, queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { categories, manufacturers, productBarcodes, products, productUnits } from '../../data/schema';
import { readDefaultTaxBps } from '../../kit/store/store_settings';
import type { SessionUser } from '../../kit/store/session_user';
import { pctCodeFromName, suggestPctCode } from '../pct/pct_classifier';
import { getProduct, type Product } from '../products/product_reads';
import { saltSteps } from '../products/salt_steps';
import { productKey, taxBpsFromBook, type TaxRuleBook } from '../tax-rules/tax_rule_book';
import { getCatalogItem, type CatalogItem } from './catalog_items';
import { categoryForKind } from './catalog_kinds';
import { catalogCandidateNames, catalogDisplayName, matchesCatalogItem } from './catalog_names';
import { unitsPlanFromCatalog } from './catalog_pack';
import { referenceRow } from './reference_row';

export interface MaterializeOptions {
  /** The store's tax rule book; its rate replaces the store's default tax when it gives one. */
  book?: TaxRuleBook | null;
}

/** A live store product that stands for the item by its name, form and strength. */
async function productLikeItem(ctx: DomainContext, item: CatalogItem, displayName: string): Promise<Product | null> {
  const live = await ctx.db
    .select({ id: products.id, name: products.name, strength: products.strength, dosageForm: products.dosageForm })
    .from(products)
    .where(and(eq(products.storeId, ctx.storeId), isNull(products.deletedAt)))
    .all();
  const names = catalogCandidateNames(displayName, item.netQuantity, item.strength);
  const match = live.find((product) => matchesCatalogItem(product, names, item));
  return match === undefined ? null : getProduct(ctx, match.id);
}

async function taxBpsFor(ctx: DomainContext, item: CatalogItem, name: string, pctCode: string, book: TaxRuleBook | null) {
  const fromBook = taxBpsFromBook(book, {
    productKey: productKey(item.id, name, item.strength),
    salts: item.genericName === '' ? [] : [item.genericName],
    pctCode,
    kind: item.kind,
  });
  return fromBook ?? readDefaultTaxBps(ctx);
}

/** The store product for the catalogue item, made now when no store product stands for it yet. */
export async function materializeCatalogItem(
  ctx: DomainContext,
  actor: SessionUser,
  catalogItemId: string,
  options: MaterializeOptions = {},
): Promise<Product> {
  assertPermission(actor, 'manage_products');
  const byMaster = await ctx.db
    .select()
    .from(products)
    .where(and(eq(products.storeId, ctx.storeId), eq(products.masterId, catalogItemId), isNull(products.deletedAt)))
    .get();
  if (byMaster !== undefined) return byMaster;
  const item = await getCatalogItem(ctx, catalogItemId);
  if (item === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Catalog item not found');

  const displayName = catalogDisplayName(item);
  const name = item.netQuantity === '' ? displayName : `${displayName} ${item.netQuantity}`;
  const standing = await productLikeItem(ctx, item, displayName);
  if (standing !== null) return standing;

  const productId = ctx.ids.newId();
  const now = ctx.clock.now();
  const steps: PlanStep[] = [];
  let manufacturerId: string | null = null;
  if (item.manufacturer !== '') {
    const maker = await referenceRow(ctx, manufacturers, item.manufacturer, now);
    manufacturerId = maker.id;
    steps.push(...maker.steps);
  }
  const category = await referenceRow(ctx, categories, categoryForKind(item.kind), now);
  steps.push(...category.steps);

  const pctCode =
    suggestPctCode({ kind: item.kind, genericName: item.genericName, dosageForm: item.dosageForm, name: item.brandName }) ||
    pctCodeFromName(item.brandName);
  const taxBps = await taxBpsFor(ctx, item, name, pctCode, options.book ?? null);
  steps.push(
    queryStep(
      ctx.db.insert(products).values({
        id: productId,
        storeId: ctx.storeId,
        name,
        strength: item.strength,
        dosageForm: item.dosageForm,
        manufacturerId,
        categoryId: category.id,
        taxBps,
        rxRequired: item.rxRequired,
        controlled: item.controlled,
        pctCode,
        source: 'master',
        masterId: item.id,
        isActive: true,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  );

  const plan = unitsPlanFromCatalog(item);
  let barcodeUnitId = '';
  const units = [{ name: plan.base, factor: 1, isBase: true }];
  if (plan.pack !== undefined) units.push({ ...plan.pack, isBase: false });
  if (plan.box !== undefined) units.push({ ...plan.box, isBase: false });
  for (const unit of units) {
    barcodeUnitId = ctx.ids.newId();
    steps.push(
      queryStep(
        ctx.db.insert(productUnits).values({
          id: barcodeUnitId,
          storeId: ctx.storeId,
          productId,
          name: unit.name,
          factor: unit.factor,
          isBase: unit.isBase,
          canSell: true,
          canBuy: true,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }

  // The whole salt text, combinations included, is one generic.
  if (item.genericName !== '') steps.push(...(await saltSteps(ctx, productId, [{ name: item.genericName, strength: item.strength }])));

  if (item.barcode.length >= 4 && !(await liveBarcode(ctx, item.barcode))) {
    steps.push(
      queryStep(
        ctx.db.insert(productBarcodes).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          productId,
          unitId: barcodeUnitId,
          code: item.barcode,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }

  steps.push(
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.product_materialized',
      entity: 'products',
      entityId: productId,
      details: { catalogItemId: item.id, name: item.brandName, kind: item.kind },
    }),
  );
  await runPlan(ctx.driver, steps);
  return getProduct(ctx, productId);
}

async function liveBarcode(ctx: DomainContext, code: string): Promise<boolean> {
  const row = await ctx.db
    .select({ id: productBarcodes.id })
    .from(productBarcodes)
    .where(and(eq(productBarcodes.storeId, ctx.storeId), eq(productBarcodes.code, code), isNull(productBarcodes.deletedAt)))
    .get();
  return row !== undefined;
}
