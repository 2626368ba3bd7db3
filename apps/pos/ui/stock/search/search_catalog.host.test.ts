// The catalogue search and the salt suggestions against the real program and the sample
// catalogue: store products before items, an item a store product stands for dropped or marked,
// barcodes, text that must never break or widen a query, and which reads may fail quietly.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, type DomainContext, type NativeDriver } from '../../data';
import { generics, productBarcodes } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { addUser, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { seedProduct, seedStore } from '../../test_support/seeds';
import { materializeCatalogItem } from './materialize_catalog_item';
import { searchCatalog, type CatalogHit } from './search_catalog';
import { suggestSalts } from './suggest_salts';

const PARACETAMOL_TABLET = 'cat_81d5f5e0fb44ddfcc4fe';
const PARACETAMOL_TABLET_CODE = '2100000079193';
const CETIRIZINE_TABLET = 'cat_f3c761bf9acfe9a87d6a';
const CETIRIZINE_SYRUP = 'cat_41314e42f38351b992c3';
const FEXOFENADINE = 'cat_06f66f12142234408f87';

let host: FrameHost;
let ctx: DomainContext;
let owner: SessionUser;
let madeId: string;
let cetirizineId: string;

const ids = (hits: CatalogHit[]) => hits.map((hit) => `${hit.source}:${hit.id}`);

beforeAll(async () => {
  host = await startFrameHost();
  ctx = await seedStore();
  owner = await addUser(ctx, { username: 'owner', role: 'owner', pin: '1234' });
  madeId = (await materializeCatalogItem(ctx, owner, PARACETAMOL_TABLET)).id;
  // A product made by hand that stands for the cetirizine tablet by its name alone.
  cetirizineId = (await seedProduct(ctx, { name: 'Northgate Cetirizine', strength: '10mg' })).id;
}, 60_000);

afterAll(async () => {
  await host?.stop();
});

describe('searchCatalog', () => {
  it('reads nothing for fewer than two characters', async () => {
    const watched = testContext(ctx.storeId, { wrap: {} });
    for (const text of ['', ' p ', '-']) expect(await searchCatalog(watched, text), text).toEqual([]);
    expect(watched.driver.counts).toEqual({ query: 0, batch: 0 });
  });

  it('lists store products first and drops the items they stand for; a catalogue-only search marks them', async () => {
    const normal = await searchCatalog(ctx, 'northgate paracetamol');
    expect(normal[0]).toMatchObject({
      source: 'local',
      id: madeId,
      name: 'Northgate Paracetamol',
      manufacturer: 'Northgate Remedies',
      pack: { baseUnit: 'tablet', packUnit: 'strip', packSize: 10, boxUnit: 'box', boxSize: 3, netQuantity: '' },
    });
    expect(normal[0]).not.toHaveProperty('kind');
    expect(ids(normal)).not.toContain(`master:${PARACETAMOL_TABLET}`);
    // Other forms of the same brand are other items.
    expect(normal.filter((hit) => hit.source === 'master').length).toBeGreaterThan(0);
    expect(normal.every((hit) => hit.inStore === undefined)).toBe(true);

    const master = await searchCatalog(ctx, 'northgate paracetamol', { masterOnly: true });
    expect(master.every((hit) => hit.source === 'master')).toBe(true);
    expect(master.find((hit) => hit.id === PARACETAMOL_TABLET)).toMatchObject({ inStore: true, inStoreProductId: madeId, kind: 'medicine' });
    expect(master.filter((hit) => hit.inStore).length).toBe(1);
  });

  it('takes a product without a master id for the item of its name, strength and form', async () => {
    const normal = await searchCatalog(ctx, 'northgate cetirizine');
    expect(ids(normal)).toContain(`local:${cetirizineId}`);
    expect(ids(normal)).not.toContain(`master:${CETIRIZINE_TABLET}`);
    expect(ids(normal)).toContain(`master:${CETIRIZINE_SYRUP}`);
    const master = await searchCatalog(ctx, 'northgate cetirizine', { masterOnly: true });
    expect(master.find((hit) => hit.id === CETIRIZINE_TABLET)).toMatchObject({ inStore: true, inStoreProductId: cetirizineId });
    expect(master.find((hit) => hit.id === CETIRIZINE_SYRUP)).toMatchObject({ inStore: false });
  });

  it('puts the item of a catalogue barcode first, once, and finds a store product by its exact live barcode', async () => {
    const byCode = await searchCatalog(ctx, PARACETAMOL_TABLET_CODE, { masterOnly: true });
    expect(ids(byCode)).toEqual([`master:${PARACETAMOL_TABLET}`]);

    const product = await seedProduct(ctx, { name: 'Plain Label Product', isActive: false });
    const now = ctx.clock.now();
    await runSteps(ctx, [
      queryStep(
        ctx.db.insert(productBarcodes).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          productId: product.id,
          unitId: product.units[0].id,
          code: '8964000123457',
          createdAt: now,
          updatedAt: now,
        }),
      ),
    ]);
    expect(ids(await searchCatalog(ctx, '8964000123457'))).toEqual([]);
    expect(ids(await searchCatalog(ctx, '8964000123457', { includeInactive: true }))).toEqual([`local:${product.id}`]);
  });

  it('names an item sold under its generic by the cleaned maker too', async () => {
    const hits = await searchCatalog(ctx, 'fexofenadine 120', { masterOnly: true });
    expect(hits.find((hit) => hit.id === FEXOFENADINE)).toMatchObject({
      name: 'Fexofenadine (Tallowbrook)',
      manufacturer: 'Tallowbrook Pharmaceuticals (Pvt) Ltd',
      pack: { packUnit: 'strip', packSize: 10, boxUnit: 'box', boxSize: 2 },
    });
  });

  it('never breaks or widens on quotes, LIKE wildcards, FTS syntax or a lone "-"', async () => {
    // Unescaped, these would match every store product or every item, or fail the statement.
    for (const text of ['%%', '__', '\\\\', '--', '""', "''", 'paracetamol OR zzzz', 'brand_name:northgate*']) {
      expect(await searchCatalog(ctx, text), text).toEqual([]);
    }
    // Punctuation beside words is ignored by the full-text search.
    const plain = ids(await searchCatalog(ctx, 'northgate paracetamol', { masterOnly: true }));
    for (const text of ['northgate - paracetamol', 'northgate paracetamol"', '"northgate" paracetamol']) {
      expect(ids(await searchCatalog(ctx, text, { masterOnly: true })), text).toEqual(plain);
    }
  });
});

describe('suggestSalts', () => {
  it("lists the store's live generics first with the catalogue's counts and forms, then the catalogue's other salts", async () => {
    const now = ctx.clock.now();
    const generic = (name: string, deletedAt: number | null = null) =>
      queryStep(ctx.db.insert(generics).values({ id: ctx.ids.newId(), storeId: ctx.storeId, name, createdAt: now, updatedAt: now, deletedAt }));
    await runSteps(ctx, [generic('IBUPROFEN'), generic('Cetirizine Plus'), generic('Old Cetirizine', now)]);

    expect(await suggestSalts(ctx, ' Ibu ')).toEqual([{ name: 'IBUPROFEN', inStore: true, medicines: 9, forms: ['Tablet', 'Suspension'] }]);
    const salts = await suggestSalts(ctx, 'cetiri');
    expect(salts.map((salt) => [salt.name, salt.inStore, salt.medicines])).toEqual([
      ['Cetirizine Plus', true, 0],
      ['Cetirizine', false, 6],
      ['Levocetirizine', false, 2],
    ]);
    expect(await suggestSalts(ctx, 'cetiri', 2)).toHaveLength(2);
    expect(await suggestSalts(ctx, '50%_')).toEqual([]);
  });

  it('swallows a failing catalogue read, which a search does not', async () => {
    const failing: NativeDriver = {
      ...ctx.driver,
      query: (sql, params, method) =>
        sql.includes('catalog.') ? Promise.reject(new Error('no such table: catalog.catalog_items')) : ctx.driver.query(sql, params, method),
    };
    const broken = { ...ctx, driver: failing };
    expect(await suggestSalts(broken, 'ibu')).toEqual([{ name: 'IBUPROFEN', inStore: true, medicines: 0, forms: [] }]);
    await expect(searchCatalog(broken, 'ibuprofen')).rejects.toThrow('no such table');
  });
});
