// Turning sample catalogue items into store products against the real program: the units,
// barcode, salt and references they get, retired references brought back, the second call
// that writes nothing, and a plan that fails half-way leaving nothing behind.
import { and, asc, eq, isNull } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DomainError, queryStep, sqlStep } from '../../data';
import { categories, generics, manufacturers, productBarcodes, productGenerics, products, productUnits } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { addUser, auditRows, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedProduct, seedStore } from '../../test_support/seeds';
import type { TaxRuleBook } from '../tax-rules/tax_rule_book';
import { materializeCatalogItem } from './materialize_catalog_item';

const PARACETAMOL_TABLET = 'cat_81d5f5e0fb44ddfcc4fe'; // tablet, strip of 10, box of 3, barcode
const ZINC_IN_TABLETS = 'cat_0ae163e2323c859853a3'; // pack unit is the base unit
const LORATADINE_NO_BASE = 'cat_9450448758b315ea087e'; // no base unit, form "Tablet"
const FEXOFENADINE = 'cat_06f66f12142234408f87'; // brand is its generic
const PRENATAL_SUPPLEMENT = 'cat_3d9900a66bc7e7b351bd';
const MEADOWLINE_CETIRIZINE = 'cat_ee753811764202531536';
const NEWBORN_DIAPERS = 'cat_6702e8ce96afeecc8300'; // baby, with a barcode

let host: FrameHost;
let ctx: TestContext;
let owner: SessionUser;
let cashier: SessionUser;

beforeAll(async () => {
  host = await startFrameHost();
  ctx = await seedStore();
  owner = await addUser(ctx, { username: 'owner', role: 'owner', pin: '1234' });
  cashier = await addUser(ctx, { username: 'cashier', role: 'cashier', pin: '5678' });
  await runSteps(ctx, [sqlStep('UPDATE store SET default_tax_bps = ? WHERE store_id = ?', [150, ctx.storeId])]);
}, 60_000);

afterAll(async () => {
  await host?.stop();
});

async function unitsOf(productId: string) {
  return ctx.db
    .select({ id: productUnits.id, name: productUnits.name, factor: productUnits.factor, isBase: productUnits.isBase })
    .from(productUnits)
    .where(and(eq(productUnits.productId, productId), isNull(productUnits.deletedAt)))
    .orderBy(asc(productUnits.factor))
    .all();
}

async function barcodeUnit(productId: string) {
  const rows = await ctx.db
    .select({ code: productBarcodes.code, unit: productUnits.name })
    .from(productBarcodes)
    .innerJoin(productUnits, eq(productUnits.id, productBarcodes.unitId))
    .where(and(eq(productBarcodes.productId, productId), isNull(productBarcodes.deletedAt)))
    .all();
  return rows;
}

async function nameOf(table: typeof manufacturers | typeof categories | typeof generics, id: string | null) {
  if (id === null) return null;
  const row = await ctx.db.select({ name: table.name, deletedAt: table.deletedAt }).from(table).where(eq(table.id, id)).get();
  return row ?? null;
}

describe('materializeCatalogItem', () => {
  it('makes the product with its units, salt, maker, category and barcode, and a second call writes nothing', async () => {
    const product = await materializeCatalogItem(ctx, owner, PARACETAMOL_TABLET);
    expect(product).toMatchObject({
      name: 'Northgate Paracetamol',
      strength: '500mg',
      dosageForm: 'Tablet',
      source: 'master',
      masterId: PARACETAMOL_TABLET,
      isActive: true,
      pctCode: '30049092',
      taxBps: 150,
      rxRequired: false,
    });
    expect(await unitsOf(product.id)).toMatchObject([
      { name: 'tablet', factor: 1, isBase: true },
      { name: 'strip', factor: 10, isBase: false },
      { name: 'box', factor: 30, isBase: false },
    ]);
    expect(await barcodeUnit(product.id)).toEqual([{ code: '2100000079193', unit: 'box' }]);
    expect(await nameOf(manufacturers, product.manufacturerId)).toEqual({ name: 'Northgate Remedies', deletedAt: null });
    expect(await nameOf(categories, product.categoryId)).toEqual({ name: 'Medicines', deletedAt: null });
    const salts = await ctx.db
      .select({ name: generics.name, strength: productGenerics.strength })
      .from(productGenerics)
      .innerJoin(generics, eq(generics.id, productGenerics.genericId))
      .where(eq(productGenerics.productId, product.id))
      .all();
    expect(salts).toEqual([{ name: 'Paracetamol', strength: '500mg' }]);
    expect(await auditRows(ctx, 'catalog.product_materialized')).toEqual([
      {
        userId: owner.id,
        approvedBy: null,
        entity: 'products',
        entityId: product.id,
        details: { catalogItemId: PARACETAMOL_TABLET, name: 'Northgate Paracetamol', kind: 'medicine' },
      },
    ]);

    const watched = testContext(ctx.storeId, { wrap: {} });
    expect(await materializeCatalogItem(watched, owner, PARACETAMOL_TABLET)).toEqual(product);
    expect(watched.driver.counts.batch).toBe(0);
  });

  it('plans units from the base unit, or from the form when the item names none', async () => {
    const cases: [string, string, [string, number][], string][] = [
      [ZINC_IN_TABLETS, 'Copperfield Zinc Dispersible', [['tablet', 1]], 'tablet'],
      [LORATADINE_NO_BASE, 'Quillmoor Loratadine', [['tablet', 1], ['strip', 10]], 'strip'],
    ];
    for (const [id, name, units, onUnit] of cases) {
      const product = await materializeCatalogItem(ctx, owner, id);
      expect(product.name, id).toBe(name);
      expect((await unitsOf(product.id)).map((u) => [u.name, u.factor]), id).toEqual(units);
      expect((await barcodeUnit(product.id)).map((b) => b.unit), id).toEqual([onUnit]);
    }
  });

  it('answers a store product of the same display name, strength and form without writing', async () => {
    const seeded = await seedProduct(ctx, { name: 'Fexofenadine  (Tallowbrook)', strength: '120 MG' });
    const watched = testContext(ctx.storeId, { wrap: {} });
    expect((await materializeCatalogItem(watched, owner, FEXOFENADINE)).id).toBe(seeded.id);
    expect(watched.driver.counts.batch).toBe(0);
  });

  it('files a supplement under the retired "Supplements" category, brought back, at the book rate', async () => {
    const now = ctx.clock.now();
    const retiredId = ctx.ids.newId();
    await runSteps(ctx, [
      queryStep(ctx.db.insert(categories).values({ id: retiredId, storeId: ctx.storeId, name: 'Supplements', createdAt: now, updatedAt: now, deletedAt: now })),
    ]);
    ctx.clockMs.ms += 60_000;
    const book: TaxRuleBook = {
      version: 1,
      rules: [
        { on: 'kind', values: ['supplement'], rate: 18 },
        { on: 'default', values: [], rate: null },
      ],
    };
    const product = await materializeCatalogItem(ctx, owner, PRENATAL_SUPPLEMENT, { book });
    expect(product.categoryId).toBe(retiredId);
    expect(product.taxBps).toBe(1800);
    const category = await ctx.db.select().from(categories).where(eq(categories.id, retiredId)).get();
    expect(category).toMatchObject({ deletedAt: null, updatedAt: ctx.clockMs.ms });
    const live = await ctx.db.select({ id: categories.id }).from(categories).where(eq(categories.name, 'Supplements')).all();
    expect(live).toHaveLength(1);
  });

  it('brings back a retired generic and maker of the same spelling instead of inserting a second row', async () => {
    const now = ctx.clock.now();
    const makerId = ctx.ids.newId();
    const genericId = ctx.ids.newId();
    await runSteps(ctx, [
      queryStep(ctx.db.insert(manufacturers).values({ id: makerId, storeId: ctx.storeId, name: 'Meadowline Labs', createdAt: now, updatedAt: now, deletedAt: now })),
      queryStep(ctx.db.insert(generics).values({ id: genericId, storeId: ctx.storeId, name: 'Cetirizine', createdAt: now, updatedAt: now, deletedAt: now })),
    ]);
    const product = await materializeCatalogItem(ctx, owner, MEADOWLINE_CETIRIZINE);
    expect(product.manufacturerId).toBe(makerId);
    expect(await nameOf(manufacturers, makerId)).toEqual({ name: 'Meadowline Labs', deletedAt: null });
    expect(await nameOf(generics, genericId)).toEqual({ name: 'Cetirizine', deletedAt: null });
    const links = await ctx.db
      .select({ genericId: productGenerics.genericId })
      .from(productGenerics)
      .where(eq(productGenerics.productId, product.id))
      .all();
    expect(links).toEqual([{ genericId }]);
  });

  it('refuses a cashier before any read, and an unknown item', async () => {
    const watched = testContext(ctx.storeId, { wrap: {} });
    await expect(materializeCatalogItem(watched, cashier, FEXOFENADINE)).rejects.toMatchObject({ code: 'FORBIDDEN' });
    expect(watched.driver.counts).toEqual({ query: 0, batch: 0 });
    const unknown = materializeCatalogItem(ctx, owner, 'cat_00000000000000000000');
    await expect(unknown).rejects.toBeInstanceOf(DomainError);
    await expect(unknown).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Catalog item not found' });
  });

  it('leaves no product, unit, maker or category when the barcode is taken just before the plan', async () => {
    const other = await seedProduct(ctx, { name: 'Some Other Diapers' });
    const unitCount = async () => (await ctx.db.select({ id: productUnits.id }).from(productUnits).all()).length;
    const unitsBefore = await unitCount();
    const now = ctx.clock.now();
    const racing = testContext(ctx.storeId, {
      wrap: {
        inject: [
          {
            batch: 1,
            when: 'before',
            plan: [
              queryStep(
                ctx.db.insert(productBarcodes).values({
                  id: ctx.ids.newId(),
                  storeId: ctx.storeId,
                  productId: other.id,
                  unitId: other.units[0].id,
                  code: '2300027954071',
                  createdAt: now,
                  updatedAt: now,
                }),
              ),
            ],
          },
        ],
      },
    });
    await expect(materializeCatalogItem(racing, owner, NEWBORN_DIAPERS)).rejects.toThrow(/product_barcodes/);
    expect(racing.driver.counts.batch).toBe(1);
    expect(await ctx.db.select().from(products).where(eq(products.masterId, NEWBORN_DIAPERS)).all()).toEqual([]);
    expect(await unitCount()).toBe(unitsBefore);
    expect(await ctx.db.select().from(manufacturers).where(eq(manufacturers.name, 'Littlesprout Care')).all()).toEqual([]);
    expect(await ctx.db.select().from(categories).where(eq(categories.name, 'Baby care')).all()).toEqual([]);
    expect(await barcodeUnit(other.id)).toEqual([{ code: '2300027954071', unit: 'Tablet' }]);
  });
});
