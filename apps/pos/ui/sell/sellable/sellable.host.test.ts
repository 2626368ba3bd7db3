// Sellable products against the real program: what expired, blocked and empty batches leave to
// sell and price, the store's strip-first switch, the search's stock-first order and its
// barcode shortcut, and which products are offered as substitutes in which order.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import { expiryOfMonth } from '../../stock';
import { seedBarcode, seedGenerics, seedManufacturer, seedSalts } from '../../test_support/catalogue_seeds';
import {
  ensureStoreRows,
  openNewStore,
  runSteps,
  startFrameHost,
  testClock,
  testContext,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { seedBatch, seedProduct, type ProductSeed } from '../../test_support/seeds';
import { findByBarcode, findSubstitutes, getSellableProduct, searchSellable, sellableProducts } from '../index';
import { searchSellableByText } from './search_sellable';

const rs = (rupees: number) => rupees * 100;
const TABLET_STRIP_BOX = [
  { name: 'Tablet', factor: 1 },
  { name: 'Strip', factor: 10 },
  { name: 'Box', factor: 100 },
];

describe('sellable products against the serve host', () => {
  let fh: FrameHost;
  let baseStoreId: string;
  let stores = 0;

  beforeAll(async () => {
    fh = await startFrameHost();
    baseStoreId = await openNewStore();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  async function freshStore(options: { stripFirst?: boolean; now?: number } = {}): Promise<TestContext> {
    const c = testContext(`${baseStoreId}-${++stores}`, { clock: testClock(options.now) });
    await ensureStoreRows(c);
    if (options.stripFirst) await runSteps(c, [sqlStep('UPDATE store SET strip_first = 1 WHERE store_id = ?', [c.storeId], 1)]);
    return c;
  }

  /** A product with stock (or none) in one batch priced per box. */
  async function stocked(c: TestContext, seed: ProductSeed, qty: number, mrpPerPack = rs(1_000)) {
    const product = await seedProduct(c, { units: TABLET_STRIP_BOX, ...seed });
    const packUnit = product.units[product.units.length - 1];
    await seedBatch(c, { product, packUnit, qty, mrpPerPack });
    return product;
  }

  it('sells a batch through its expiry day and nothing of it from the next day on', async () => {
    // The batch expires on 30 November 2026.
    const expiry = expiryOfMonth(11, 2026);
    const c = await freshStore({ now: Date.UTC(2026, 10, 30, 18) });
    const product = await seedProduct(c, { name: 'Amoxil', units: TABLET_STRIP_BOX });
    await seedBatch(c, { product, packUnit: product.units[2], expiry, qty: 500, mrpPerPack: rs(1_000) });

    const onTheDay = await getSellableProduct(c, product.id);
    expect(onTheDay).toMatchObject({ qtyOnHand: 500, nearestExpiry: expiry });
    expect(onTheDay?.units.map((u) => u.price)).toEqual([rs(1_000), rs(100), rs(10)]);

    c.clockMs.ms = Date.UTC(2026, 11, 1, 8);
    const dayAfter = await getSellableProduct(c, product.id);
    expect(dayAfter).toMatchObject({ qtyOnHand: 0, nearestExpiry: null, baseUnitName: 'Tablet' });
    expect(dayAfter?.units.map((u) => [u.name, u.price])).toEqual([
      ['Box', null],
      ['Strip', null],
      ['Tablet', null],
    ]);
  });

  it('prices every unit from the first unexpired batch in FEFO order, blocked and expired batches ignored', async () => {
    const c = await freshStore();
    const product = await seedProduct(c, { name: 'Augmentin', units: TABLET_STRIP_BOX });
    const [, strip, box] = product.units;
    await seedBatch(c, { product, packUnit: box, qty: 100, mrpPerPack: rs(500), expiry: expiryOfMonth(11, 2026) });
    await seedBatch(c, { product, packUnit: box, qty: 100, mrpPerPack: rs(700), expiry: expiryOfMonth(1, 2027), status: 'blocked' });
    // Seeded after the later one: the order comes from the expiry.
    await seedBatch(c, { product, packUnit: strip, qty: 30, mrpPerPack: rs(130), expiry: expiryOfMonth(9, 2027) });
    await seedBatch(c, { product, packUnit: box, qty: 250, mrpPerPack: rs(1_055), expiry: expiryOfMonth(3, 2027) });

    const record = await getSellableProduct(c, product.id);
    expect(record).toMatchObject({ qtyOnHand: 280, nearestExpiry: expiryOfMonth(3, 2027) });
    // Rs 1,055 a box: Rs 105.50 a strip and Rs 10.55 a tablet, each rounded half up to rupees.
    expect(record?.units.map((u) => [u.name, u.price])).toEqual([
      ['Box', rs(1_055)],
      ['Strip', rs(106)],
      ['Tablet', rs(11)],
    ]);
    // 280 on hand: the strip is the pack a customer asks for.
    expect(record?.defaultUnitId).toBe(strip.id);
  });

  it('hides the largest of three or more units when the store sells strip first', async () => {
    const c = await freshStore({ stripFirst: true });
    const three = await stocked(c, { name: 'Brufen' }, 500);
    const two = await stocked(c, { name: 'Calpol', units: TABLET_STRIP_BOX.slice(0, 2) }, 50);
    const [, strip, box] = three.units;
    await seedBarcode(c, three.id, box.id, '8964000000011');

    const [listed, kept] = await sellableProducts(c, [three.id, two.id]);
    expect(listed.units.map((u) => u.name)).toEqual(['Strip', 'Tablet']);
    expect(kept.units.map((u) => u.name)).toEqual(['Strip', 'Tablet']);
    // A scan of the box's barcode adds a strip.
    expect((await findByBarcode(c, ' 8964000000011 '))?.defaultUnitId).toBe(strip.id);

    const off = await freshStore();
    const same = await stocked(off, { name: 'Brufen' }, 500);
    await seedBarcode(off, same.id, same.units[2].id, '8964000000011');
    const scanned = await findByBarcode(off, '8964000000011');
    expect(scanned?.units.map((u) => u.name)).toEqual(['Box', 'Strip', 'Tablet']);
    expect(scanned?.defaultUnitId).toBe(same.units[2].id);
  });

  it('lists the found products in stock first, each group by name; a barcode answers its product alone', async () => {
    const c = await freshStore();
    const maker = await seedManufacturer(c, 'Panacea Labs');
    const empty = await stocked(c, { name: 'Panadol Extra' }, 0);
    const full = await stocked(c, { name: 'Panadol CF' }, 40);
    const byMaker = await stocked(c, { name: 'Zentel', manufacturerId: maker }, 0);
    const full2 = await stocked(c, { name: 'Panadol' }, 20);
    await stocked(c, { name: 'Panadol Old', isActive: false }, 20);
    await seedBarcode(c, byMaker.id, byMaker.units[0].id, 'PANA-77');

    const found = await searchSellable(c, ' pana ');
    expect(found.map((p) => [p.name, p.qtyOnHand])).toEqual([
      [full2.name, 20],
      [full.name, 40],
      [empty.name, 0],
      [byMaker.name, 0],
    ]);
    expect(found[3].manufacturer).toBe('Panacea Labs');
    expect((await searchSellable(c, 'pana', 2)).map((p) => p.name)).toEqual([full2.name, full.name]);

    expect((await searchSellable(c, 'PANA-77')).map((p) => p.name)).toEqual(['Zentel']);
    const sent = fh.sent.length;
    expect(await searchSellable(c, ' p ')).toEqual([]);
    expect(fh.sent.length).toBe(sent);
  });

  it('answers as its barcode read and then its search by text would, one after the other', async () => {
    // The search sends its first read beside the barcode read: codes that are also words, codes
    // a scanner types, common beginnings, two words, typos and texts nothing holds.
    const c = await freshStore();
    const maker = await seedManufacturer(c, 'Panacea Labs');
    const zentel = await stocked(c, { name: 'Zentel', manufacturerId: maker }, 0);
    await stocked(c, { name: 'Panadol', strength: '500mg' }, 20);
    await stocked(c, { name: 'Panadol Extra', strength: '500mg' }, 0);
    await stocked(c, { name: 'Calpol Syrup', strength: '250mg/5ml' }, 5);
    await seedBarcode(c, zentel.id, zentel.units[1].id, 'pana 500');
    await seedBarcode(c, zentel.id, zentel.units[2].id, '89640001');
    const inTurn = async (text: string) => {
      const query = text.trim();
      if (query.length < 2) return [];
      const scanned = await findByBarcode(c, query);
      return scanned === null ? searchSellableByText(c, query) : [scanned];
    };
    const texts = ['pana 500', ' pana 500 ', '89640001', '8964000', 'pa', 'pan', 'pana', 'pan 500', 'syr', 'panadl', 'calpl 250', 'zz', '500', 'p'];
    for (const text of texts) expect(await searchSellable(c, text), text).toEqual(await inTurn(text));
    expect((await searchSellable(c, 'pana 500')).map((p) => [p.name, p.defaultUnitId])).toEqual([['Zentel', zentel.units[1].id]]);
  });

  it('answers a pasted page of 1,300 words with a search of its first words, as typed or with typos', async () => {
    const c = await freshStore();
    await stocked(c, { name: 'Panadol' }, 20);
    await stocked(c, { name: 'Brufen' }, 20);
    const cases: [string, string[]][] = [
      ['panadol '.repeat(1_300), ['Panadol']],
      ['panadl '.repeat(1_300), ['Panadol']],
      [`${'brufen '.repeat(32)}${'panadol '.repeat(1_268)}`, ['Brufen']],
    ];
    for (const [text, want] of cases) expect((await searchSellable(c, text)).map((p) => p.name), text.slice(0, 20)).toEqual(want);
  });

  it('offers only products with exactly the same salts and stock, same strength first, then the cheaper', async () => {
    const c = await freshStore();
    const [amox, clav, lacto] = await seedGenerics(c, ['Amoxicillin', 'Clavulanic acid', 'Lactobacillus']);
    const salts = (amoxStrength: string, clavStrength: string) => [
      { genericId: amox, strength: amoxStrength },
      { genericId: clav, strength: clavStrength },
    ];
    const withSalts = async (name: string, qty: number, price: number, list: { genericId: string; strength?: string }[]) => {
      const product = await stocked(c, { name }, qty, rs(price));
      await seedSalts(c, product.id, list);
      return product;
    };
    const asked = await withSalts('Augmentin 625', 0, 900, salts('500mg', '125mg'));
    await withSalts('Amclav 625', 50, 800, salts('500mg', '125mg'));
    await withSalts('Clavam 625', 50, 700, salts(' 500MG', '125mg '));
    await withSalts('Augmentin 375', 50, 400, salts('250mg', '125mg'));
    await withSalts('Amoxiclav Pro', 50, 300, [...salts('500mg', '125mg'), { genericId: lacto }]);
    await withSalts('Amoxil', 50, 200, [{ genericId: amox, strength: '500mg' }]);
    await withSalts('Clavex 625', 0, 100, salts('500mg', '125mg'));

    const offered = await findSubstitutes(c, asked.id);
    expect(offered.map((s) => [s.product.name, s.sameStrength])).toEqual([
      ['Clavam 625', true],
      ['Amclav 625', true],
      ['Augmentin 375', false],
    ]);
    expect((await findSubstitutes(c, asked.id, 1)).map((s) => s.product.name)).toEqual(['Clavam 625']);
    const saltless = await stocked(c, { name: 'Plain' }, 10);
    expect(await findSubstitutes(c, saltless.id)).toEqual([]);
  });
});
