// Cart pricing against the real program: batches served first-expiry-first-out over mixed
// packs, shared stock between lines, what cannot be sold, discounts and the bill's rounding,
// the line checks, the four reads whatever the cart's size, and random carts that must always
// add up.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../data';
import { DAY_MS, expiryOfMonth, isExpired, movementStep } from '../stock';
import {
  ensureStoreRows,
  openNewStore,
  runSteps,
  startFrameHost,
  testClock,
  testContext,
  type FrameHost,
  type TestContext,
  type TestContextOptions,
} from '../test_support/frame_host';
import { seedBatch, seedProduct, type SeededProduct } from '../test_support/seeds';
import type { WrappedDriver } from '../test_support/wrap_driver';
import { allocateFefo, emptyFefoList, sellableBatchOf, takeFefo, type FefoList } from './allocate_fefo';
import { includedTax, isWholeRupees } from '../kit/money/money';
import { quoteCart, type CartInput, type CartLineInput, type Discount, type Quote } from './index';

const rs = (rupees: number) => rupees * 100;
/** The test clock's day: 14 December 2026, 08:00 UTC. */
const TODAY = Date.UTC(2026, 11, 14);

const TABLET_STRIP_BOX = [
  { name: 'Tablet', factor: 1 },
  { name: 'Strip', factor: 10 },
  { name: 'Box', factor: 100 },
];

describe('quoteCart against the serve host', () => {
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

  /** A store of its own for one test, with its settings row unless asked not to. */
  async function freshStore(options: TestContextOptions & { settings?: Record<string, unknown> | null } = {}) {
    const { settings = {}, ...contextOptions } = options;
    const c = testContext(`${baseStoreId}-${++stores}`, { clock: testClock(), ...contextOptions });
    if (settings === null) return c;
    await ensureStoreRows(c);
    const columns = Object.keys(settings);
    if (columns.length > 0) {
      await runSteps(c, [
        sqlStep(`UPDATE store SET ${columns.map((column) => `${column} = ?`).join(', ')} WHERE store_id = ?`, [...Object.values(settings), c.storeId], 1),
      ]);
    }
    return c;
  }

  const cartOf = (lines: CartLineInput[], rest: Omit<CartInput, 'lines'> = {}): CartInput => ({ lines, ...rest });
  const lineOf = (product: SeededProduct, unit: number, qty: number, discount: Discount | null = null): CartLineInput => ({
    productId: product.id,
    unitId: product.units[unit].id,
    qty,
    discount,
  });

  describe('batches and amounts', () => {
    it('prices 15 tablets over a strip batch and a box batch exactly, and takes the tax out of each', async () => {
      const c = await freshStore();
      const product = await seedProduct(c, { name: 'Augmentin', taxBps: 1_700, units: TABLET_STRIP_BOX });
      const [, strip, box] = product.units;
      // Seeded later-expiring first: the order comes from the expiry, not from the rows.
      const b = await seedBatch(c, { product, packUnit: box, batchNo: 'B', mrpPerPack: rs(1_050), qty: 50, expiry: expiryOfMonth(9, 2027) });
      const a = await seedBatch(c, { product, packUnit: strip, batchNo: 'A', mrpPerPack: rs(100), qty: 12, expiry: expiryOfMonth(6, 2027) });

      const quote = await quoteCart(c, cartOf([lineOf(product, 0, 15)]));
      const allocation = { discount: 0, nearExpiry: false };
      expect(quote.lines[0]).toEqual({
        index: 0,
        productId: product.id,
        productName: 'Augmentin',
        strength: '',
        unitId: product.units[0].id,
        unitName: 'Tablet',
        unitFactor: 1,
        baseUnitName: 'Tablet',
        qty: 15,
        qtyBase: 15,
        unitPrice: rs(10),
        taxBps: 1_700,
        rxRequired: false,
        controlled: false,
        allocations: [
          // Rs 151.50 in all: Rs 152, the odd rupee to B's larger remainder.
          { ...allocation, batchId: a.id, batchNo: 'A', expiry: a.expiry, qtyBase: 12, packPrice: rs(100), packFactor: 10, unitCostBase: a.unitCostBase, amount: rs(120), lineTotal: rs(120), tax: 1_744 },
          { ...allocation, batchId: b.id, batchNo: 'B', expiry: b.expiry, qtyBase: 3, packPrice: rs(1_050), packFactor: 100, unitCostBase: b.unitCostBase, amount: rs(32), lineTotal: rs(32), tax: 465 },
        ],
        shortBy: 0,
        available: 62,
        amount: rs(152),
        lineDiscount: 0,
        invoiceDiscount: 0,
        discount: 0,
        lineTotal: rs(152),
        tax: 2_209,
        nearExpiry: false,
      });
      expect(quote).toMatchObject({
        subtotal: rs(152),
        discount: 0,
        total: rs(152),
        tax: 2_209,
        staffDiscount: 0,
        rounding: 0,
        canRoundDown: false,
        discountBps: 0,
        customerId: null,
        doctorName: '',
        ok: true,
      });
    });

    it('serves a second line of a product from what the first left, at the earliest batch price', async () => {
      const c = await freshStore();
      const product = await seedProduct(c, { units: TABLET_STRIP_BOX });
      const [, strip, box] = product.units;
      const a = await seedBatch(c, { product, packUnit: strip, mrpPerPack: rs(100), qty: 12, expiry: expiryOfMonth(6, 2027) });
      const b = await seedBatch(c, { product, packUnit: box, mrpPerPack: rs(1_050), qty: 50, expiry: expiryOfMonth(9, 2027) });

      const quote = await quoteCart(c, cartOf([lineOf(product, 0, 12), lineOf(product, 1, 1), lineOf(product, 2, 1)], { customerId: 'cust-1', doctorName: ' Dr. Hina ' }));
      const summary = quote.lines.map((line) => ({
        available: line.available,
        unitPrice: line.unitPrice,
        taken: line.allocations.map((x) => [x.batchId, x.qtyBase]),
        amount: line.amount,
        shortBy: line.shortBy,
      }));
      expect(summary).toEqual([
        { available: 62, unitPrice: rs(10), taken: [[a.id, 12]], amount: rs(120), shortBy: 0 },
        // Batch A is used up, yet a strip is still shown at its price.
        { available: 50, unitPrice: rs(100), taken: [[b.id, 10]], amount: rs(105), shortBy: 0 },
        { available: 40, unitPrice: rs(1_000), taken: [[b.id, 40]], amount: rs(420), shortBy: 60 },
      ]);
      expect(quote).toMatchObject({ subtotal: rs(645), total: rs(645), ok: false, customerId: 'cust-1', doctorName: 'Dr. Hina' });
    });

    it('sells a batch through its expiry day and skips it from 24 hours after its expiry value', async () => {
      const c = await freshStore();
      const product = await seedProduct(c);
      const batch = await seedBatch(c, { product, mrpPerPack: rs(5), qty: 10, expiry: TODAY });
      const taken = async (at: number) => {
        c.clockMs.ms = at;
        const [line] = (await quoteCart(c, cartOf([lineOf(product, 0, 4)]))).lines;
        return { taken: line.allocations.map((x) => x.batchId), nearExpiry: line.nearExpiry };
      };
      expect(await taken(TODAY)).toEqual({ taken: [batch.id], nearExpiry: true });
      expect(await taken(TODAY + DAY_MS - 1)).toEqual({ taken: [batch.id], nearExpiry: true });
      expect(await taken(TODAY + DAY_MS)).toEqual({ taken: [], nearExpiry: false });
    });

    it('leaves a product with no sellable batch unpriced and short by the whole line', async () => {
      const c = await freshStore();
      const product = await seedProduct(c, { units: TABLET_STRIP_BOX });
      const seed = { product, mrpPerPack: rs(50), qty: 10 };
      await seedBatch(c, { ...seed, status: 'blocked' });
      await seedBatch(c, { ...seed, status: 'recalled' });
      await seedBatch(c, { ...seed, expiry: TODAY - DAY_MS });
      await seedBatch(c, { ...seed, qty: 0 });
      const deleted = await seedBatch(c, seed);
      const drained = await seedBatch(c, seed);
      await runSteps(c, [
        sqlStep('UPDATE batches SET deleted_at = ? WHERE id = ?', [c.clock.now(), deleted.id], 1),
        movementStep(c, { id: c.ids.newId(), batchId: drained.id, productId: product.id, qtyBase: -10, type: 'adjustment', reason: 'Counted' }),
      ]);
      // The same product id in another store.
      const other = testContext(`${c.storeId}-other`, { clock: c.clockMs });
      await seedBatch(other, seed);

      const quote = await quoteCart(c, cartOf([lineOf(product, 1, 2)]));
      expect(quote.lines[0]).toMatchObject({ unitPrice: 0, amount: 0, allocations: [], qtyBase: 20, shortBy: 20, available: 0, tax: 0, lineTotal: 0 });
      expect(quote).toMatchObject({ subtotal: 0, total: 0, ok: false });
    });

    it.each<[string, number | null, number, boolean]>([
      ['at 90 days, a 90-day window', 90, 90, true],
      ['at 91 days, a 90-day window', 90, 91, false],
      ['at 30 days, a 30-day window', 30, 30, true],
      ['at 31 days, a 30-day window', 30, 31, false],
      ['at 90 days without a settings row', null, 90, true],
      ['at 91 days without a settings row', null, 91, false],
    ])('near expiry %s', async (_name, alertDays, days, near) => {
      const c = await freshStore({ settings: alertDays === null ? null : { expiry_alert_days: alertDays } });
      const product = await seedProduct(c);
      await seedBatch(c, { product, qty: 5, expiry: TODAY + days * DAY_MS });
      const [line] = (await quoteCart(c, cartOf([lineOf(product, 0, 1)]))).lines;
      expect([line.nearExpiry, line.allocations[0].nearExpiry]).toEqual([near, near]);
    });
  });

  describe('allocateFefo', () => {
    it('lists each product earliest expiry first, the older of two same-day batches first, with its stock', async () => {
      const c = await freshStore({ wrap: {} });
      const [p, q, none] = [await seedProduct(c, { units: TABLET_STRIP_BOX }), await seedProduct(c), await seedProduct(c)];
      const late = await seedBatch(c, { product: p, qty: 7, expiry: expiryOfMonth(12, 2027) });
      // Two batches of one expiry whose ids sort the other way round from their ages.
      const ids = c.ids;
      c.ids = { newId: () => `zz-${ids.newId()}` };
      const older = await seedBatch(c, { product: p, packUnit: p.units[2], qty: 300, expiry: expiryOfMonth(3, 2027) });
      c.clockMs.ms += 60_000;
      c.ids = { newId: () => `aa-${ids.newId()}` };
      const newer = await seedBatch(c, { product: p, qty: 4, expiry: expiryOfMonth(3, 2027) });
      c.ids = ids;
      const qBatch = await seedBatch(c, { product: q, qty: 2, mrpPerPack: rs(3), unitCostBase: 12_345 });

      const driver = c.driver as WrappedDriver;
      driver.clear();
      const everything = [{ unitId: p.units[2].id, qty: 4 }, { unitId: q.units[0].id, qty: 1 }];
      const lists = await allocateFefo(c, [p.id, q.id, none.id], c.clock.now(), everything);
      expect(driver.counts.query).toBe(1);
      const shapeOf = (map: Map<string, FefoList>) =>
        Object.fromEntries([...map].map(([id, list]) => [id, [list.batches.map((x) => [x.id, x.remaining, x.packFactor]), list.unlisted]]));
      expect(shapeOf(lists)).toEqual({
        [p.id]: [
          [
            [older.id, 300, 100],
            [newer.id, 4, 1],
            [late.id, 7, 1],
          ],
          0,
        ],
        [q.id]: [[[qBatch.id, 2, 1]], 0],
        [none.id]: [[], 0],
      });
      expect(lists.get(q.id)?.batches[0]).toEqual({
        id: qBatch.id,
        productId: q.id,
        batchNo: qBatch.batchNo,
        expiry: qBatch.expiry,
        mrpPerPack: rs(3),
        packFactor: 1,
        unitCostBase: 12_345,
        remaining: 2,
      });

      // Without a line only the first batch comes, the later stock summed; 301 tablets reach the
      // second batch of the first expiry day, 305 past that day's 304.
      const nothingAsked = await allocateFefo(c, [p.id, q.id], c.clock.now());
      expect(shapeOf(nothingAsked)).toEqual({ [p.id]: [[[older.id, 300, 100]], 11], [q.id]: [[[qBatch.id, 2, 1]], 0] });
      const tablets = (qty: number) => allocateFefo(c, [p.id], c.clock.now(), [{ unitId: p.units[0].id, qty }]);
      expect(shapeOf(await tablets(301))).toEqual({ [p.id]: [[[older.id, 300, 100], [newer.id, 4, 1]], 7] });
      expect(shapeOf(await tablets(305))).toEqual({ [p.id]: [[[older.id, 300, 100], [newer.id, 4, 1], [late.id, 7, 1]], 0] });

      driver.clear();
      expect(await allocateFefo(c, [], c.clock.now())).toEqual(new Map());
      expect(driver.counts.query).toBe(0);
    });

    // The whole read the lists were cut from: every sellable batch of the products, in FEFO order.
    const WHOLE_FEFO_SQL = `SELECT b.id, b.product_id, b.batch_no, b.expiry, b.mrp_per_pack, u.factor, b.unit_cost_base, bb.qty_on_hand
        FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id JOIN product_units u ON u.id = b.pack_unit_id
       WHERE b.store_id = ? AND b.product_id IN (SELECT value FROM json_each(?))
         AND b.status = 'active' AND b.deleted_at IS NULL AND bb.qty_on_hand > 0
       ORDER BY b.expiry, b.created_at, b.id`;

    it('serves every cart from the cut lists exactly as from every sellable batch', async () => {
      const c = await freshStore();
      const now = c.clock.now();
      const products = [await seedProduct(c, { units: TABLET_STRIP_BOX }), await seedProduct(c, { units: TABLET_STRIP_BOX })];
      let seed = 7;
      const random = (n: number) => {
        seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
        return Math.floor(seed / 65_536) % n;
      };
      // Batches that cannot be sold sit among those that can: expired yesterday or today, blocked,
      // recalled, empty, deleted.
      for (const product of products) {
        for (let i = 0; i < 20; i++) {
          const expiry = [TODAY - DAY_MS, TODAY, TODAY + DAY_MS, expiryOfMonth(1 + random(12), 2027 + random(2))][random(4)];
          const status = (['active', 'active', 'active', 'blocked', 'recalled'] as const)[random(5)];
          const batch = await seedBatch(c, { product, packUnit: product.units[random(3)], qty: [0, 1, 9, 40, 250][random(5)], expiry, status });
          if (random(6) === 0) await runSteps(c, [sqlStep('UPDATE batches SET deleted_at = ? WHERE id = ?', [now, batch.id], 1)]);
          c.clockMs.ms += 1_000;
        }
      }
      const productIds = products.map((p) => p.id);
      const { rows } = await c.driver.query(WHOLE_FEFO_SQL, [c.storeId, JSON.stringify(productIds)], 'all');
      const wholeLists = () => {
        const lists = new Map<string, FefoList>(productIds.map((id) => [id, emptyFefoList()]));
        for (const batch of (rows as unknown[][]).map(sellableBatchOf)) {
          if (!isExpired(batch.expiry, now)) lists.get(batch.productId)?.batches.push(batch);
        }
        return lists;
      };
      const walk = (lists: Map<string, FefoList>, lines: { product: SeededProduct; unit: number; qty: number }[]) =>
        lines.map(({ product, unit, qty }) => {
          const { takes, available, shortBy } = takeFefo(lists.get(product.id)!, qty * product.units[unit].factor);
          return { takes: takes.map((t) => [t.batch, t.qtyBase]), available, shortBy };
        });

      let cutShort = 0;
      for (let cart = 0; cart < 40; cart++) {
        const lines = Array.from({ length: 1 + random(4) }, () => ({ product: products[random(2)], unit: random(3), qty: 1 + random(cart % 2 === 0 ? 30 : 3) }));
        const cut = await allocateFefo(c, productIds, now, lines.map((l) => ({ unitId: l.product.units[l.unit].id, qty: l.qty })));
        const whole = wholeLists();
        if ([...cut.values()].some((list) => list.unlisted > 0)) cutShort += 1;
        expect(walk(cut, lines)).toEqual(walk(whole, lines));
      }
      // The carts left stock unread as well as reaching the last batch.
      expect(cutShort).toBeGreaterThan(5);
      expect(cutShort).toBeLessThan(40);
    });
  });

  describe('discounts and rounding', () => {
    it('shares a 10 % bill discount over Rs 100 and Rs 50 as Rs 10 and Rs 5', async () => {
      const c = await freshStore();
      const [x, y] = [await seedProduct(c), await seedProduct(c)];
      await seedBatch(c, { product: x, mrpPerPack: rs(100), qty: 5 });
      await seedBatch(c, { product: y, mrpPerPack: rs(50), qty: 5 });
      const quote = await quoteCart(c, cartOf([lineOf(x, 0, 1), lineOf(y, 0, 1)], { invoiceDiscount: { kind: 'percent', value: 1_000 } }));
      expect(quote.lines.map((l) => [l.lineDiscount, l.invoiceDiscount, l.discount, l.lineTotal])).toEqual([
        [0, rs(10), rs(10), rs(90)],
        [0, rs(5), rs(5), rs(45)],
      ]);
      expect(quote).toMatchObject({ subtotal: rs(150), discount: rs(15), total: rs(135), staffDiscount: rs(15), discountBps: 1_000 });
    });

    it('takes the bill discount off what the line discounts left', async () => {
      const c = await freshStore();
      const [x, y] = [await seedProduct(c), await seedProduct(c)];
      await seedBatch(c, { product: x, mrpPerPack: rs(100), qty: 5 });
      await seedBatch(c, { product: y, mrpPerPack: rs(100), qty: 5 });
      const quote = await quoteCart(
        c,
        cartOf([lineOf(x, 0, 2, { kind: 'amount', value: rs(500) }), lineOf(y, 0, 2, { kind: 'percent', value: 2_500 })], {
          invoiceDiscount: { kind: 'amount', value: rs(30) },
        }),
      );
      // Rs 200 off the first line (cut to its amount) leaves it nothing to share the Rs 30 with.
      expect(quote.lines.map((l) => [l.lineDiscount, l.invoiceDiscount, l.lineTotal])).toEqual([
        [rs(200), 0, 0],
        [rs(50), rs(30), rs(120)],
      ]);
      expect(quote).toMatchObject({ subtotal: rs(400), staffDiscount: rs(280), total: rs(120), discountBps: 7_000 });
    });

    type Rounded = Pick<Quote, 'total' | 'rounding' | 'discount' | 'canRoundDown' | 'staffDiscount' | 'tax'>;
    it.each<[string, Record<string, unknown>, { roundDown?: boolean; discount?: Discount }, Rounded]>([
      ['rounds Rs 126 up to Rs 130', { round_totals: 1 }, {}, { total: rs(130), rounding: rs(4), discount: rs(-4), canRoundDown: true, staffDiscount: 0, tax: 1_889 }],
      ['rounds Rs 126 down when asked', { round_totals: 1 }, { roundDown: true }, { total: rs(120), rounding: rs(-6), discount: rs(6), canRoundDown: true, staffDiscount: 0, tax: 1_744 }],
      ['rounds down only for a tax authority', { round_totals: 1, fiscal_authority: 'fbr' }, {}, { total: rs(120), rounding: rs(-6), discount: rs(6), canRoundDown: false, staffDiscount: 0, tax: 1_744 }],
      [
        'rounds down only after a discount',
        { round_totals: 1 },
        { discount: { kind: 'amount', value: rs(1) } },
        { total: rs(120), rounding: rs(-6), discount: rs(7), canRoundDown: false, staffDiscount: rs(1), tax: 1_744 },
      ],
      ['leaves Rs 126 when the store does not round', { round_totals: 0, fiscal_authority: 'fbr' }, { roundDown: true }, { total: rs(126), rounding: 0, discount: 0, canRoundDown: false, staffDiscount: 0, tax: 1_831 }],
    ])('%s', async (_name, settings, cart, want) => {
      const c = await freshStore({ settings });
      const product = await seedProduct(c, { taxBps: 1_700 });
      const mrp = cart.discount === undefined ? rs(126) : rs(127);
      await seedBatch(c, { product, mrpPerPack: mrp, qty: 5 });
      const quote = await quoteCart(c, cartOf([lineOf(product, 0, 1, cart.discount ?? null)], { roundDown: cart.roundDown ?? false }));
      expect(quote).toMatchObject(want);
      const [line] = quote.lines;
      expect([line.discount, line.lineTotal, line.allocations[0].discount, line.allocations[0].lineTotal, line.tax]).toEqual([
        want.discount,
        want.total,
        want.discount,
        want.total,
        want.tax,
      ]);
    });
  });

  describe('refusals', () => {
    let c: TestContext & { driver: WrappedDriver };
    let product: SeededProduct;
    let other: SeededProduct;
    let inactive: SeededProduct;

    beforeAll(async () => {
      c = (await freshStore({ wrap: {} })) as TestContext & { driver: WrappedDriver };
      product = await seedProduct(c, {
        name: 'Brufen',
        units: [
          { name: 'Tablet', factor: 1 },
          { name: 'Carton', factor: 200_000 },
          { name: 'Pallet', factor: 1_000, canSell: false },
          { name: 'Strip', factor: 10, deleted: true },
        ],
      });
      other = await seedProduct(c, { name: 'Disprin' });
      inactive = await seedProduct(c, { name: 'Old', isActive: false });
      await seedBatch(c, { product, qty: 100 });
    });

    const ok = () => lineOf(product, 0, 1);
    type Want = { message: string; details?: Record<string, unknown>; reads: number };
    const tooMuch = (j: number): Want => ({
      message: 'Brufen: 1000 Carton is more stock than the app can handle in one line',
      details: { fieldErrors: { [`lines.${j}.qty`]: ['Quantity is too large'] } },
      reads: 4,
    });
    const fields = (lines: string[]): Want => ({ message: 'Please correct the highlighted fields', details: { fieldErrors: { lines } }, reads: 0 });

    it.each<[string, () => CartLineInput[], Want]>([
      ['a product not in the store', () => [ok(), { productId: 'gone', unitId: product.units[0].id, qty: 1 }], { message: 'A product in the cart is no longer available', reads: 4 }],
      ['an inactive product', () => [lineOf(inactive, 0, 1)], { message: 'A product in the cart is no longer available', reads: 4 }],
      ['a unit of another product', () => [{ productId: product.id, unitId: other.units[0].id, qty: 1 }], { message: 'Choose a unit of Brufen', reads: 4 }],
      ['a deleted unit', () => [{ productId: product.id, unitId: product.units[3].id, qty: 1 }], { message: 'Choose a unit of Brufen', reads: 4 }],
      ['a unit that is not sold', () => [lineOf(product, 2, 1)], { message: 'Brufen is not sold by the Pallet', reads: 4 }],
      ['1,000 cartons of 200,000', () => [lineOf(product, 1, 1_000)], tooMuch(0)],
      ['1,000 cartons of 200,000 on the second line', () => [ok(), lineOf(product, 1, 1_000)], tooMuch(1)],
      ['qty 100,001', () => [lineOf(product, 0, 100_001)], fields(['Quantity is too large'])],
      ['301 lines', () => Array.from({ length: 301 }, ok), fields(['A sale can have at most 300 lines'])],
    ])('refuses %s', async (_name, lines, want) => {
      c.driver.clear();
      await expect(quoteCart(c, cartOf(lines()))).rejects.toMatchObject({ code: 'VALIDATION', message: want.message, details: want.details ?? {} });
      expect(c.driver.counts).toEqual({ query: want.reads, batch: 0 });
    });

    it('gives 100,000 cartons of 1 tablet no trouble, and an empty cart without reading', async () => {
      c.driver.clear();
      expect((await quoteCart(c, cartOf([lineOf(product, 0, 100_000)]))).lines[0]).toMatchObject({ qtyBase: 100_000, shortBy: 99_900 });
      c.driver.clear();
      expect(await quoteCart(c, cartOf([]))).toMatchObject({ lines: [], subtotal: 0, total: 0, ok: true });
      expect(c.driver.counts.query).toBe(0);
    });
  });

  it('reads the database four times whether the cart has 1, 50 or 300 lines', async () => {
    const c = (await freshStore({ wrap: {} })) as TestContext & { driver: WrappedDriver };
    const products: SeededProduct[] = [];
    for (let i = 0; i < 300; i += 1) {
      const product = await seedProduct(c, { units: TABLET_STRIP_BOX });
      await seedBatch(c, { product, packUnit: product.units[i % 3], mrpPerPack: rs(10 + i), qty: 500 });
      products.push(product);
    }
    for (const size of [1, 50, 300]) {
      c.driver.clear();
      const quote = await quoteCart(c, cartOf(products.slice(0, size).map((p, i) => lineOf(p, i % 2, 3))));
      expect([quote.lines.length, quote.ok]).toEqual([size, true]);
      expect(c.driver.counts, `${size} lines`).toEqual({ query: 4, batch: 0 });
    }
  });

  describe('random carts', () => {
    /** A small deterministic generator, so a failing cart can be replayed. */
    function mulberry32(seed: number) {
      let a = seed;
      return () => {
        a = (a + 0x6d2b79f5) | 0;
        let t = Math.imul(a ^ (a >>> 15), 1 | a);
        t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
        return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
      };
    }

    function checkQuote(quote: Quote, cart: CartInput, stock: Map<string, number>): void {
      const whole = (label: string, value: number) => expect(isWholeRupees(value), `${label} ${value}`).toBe(true);
      const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);
      expect(quote.lines.map((line) => line.index)).toEqual(cart.lines.map((_, i) => i));
      const taken = new Map<string, number>();
      for (const line of quote.lines) {
        const allocs = line.allocations;
        expect(sum(allocs.map((a) => a.qtyBase)) + line.shortBy).toBe(line.qtyBase);
        expect(sum(allocs.map((a) => a.amount))).toBe(line.amount);
        expect(sum(allocs.map((a) => a.discount))).toBe(line.discount);
        expect(sum(allocs.map((a) => a.lineTotal))).toBe(line.lineTotal);
        expect(line.lineTotal).toBe(line.amount - line.discount);
        expect(line.tax).toBe(sum(allocs.map((a) => includedTax(a.lineTotal, line.taxBps))));
        for (const a of allocs) expect(a.tax).toBe(includedTax(a.lineTotal, line.taxBps));
        // Within half a rupee of the exact price of what was taken, whatever the packs.
        const exact = sum(allocs.map((a) => (a.packPrice * a.qtyBase) / a.packFactor));
        expect(Math.abs(line.amount - exact)).toBeLessThanOrEqual(50 + 1e-6);
        expect(line.lineDiscount).toBeLessThanOrEqual(line.amount);
        for (const a of allocs) {
          expect(a.lineTotal).toBeGreaterThanOrEqual(0);
          taken.set(a.batchId, (taken.get(a.batchId) ?? 0) + a.qtyBase);
          for (const [label, v] of Object.entries({ amount: a.amount, discount: a.discount, lineTotal: a.lineTotal })) whole(`allocation ${label}`, v);
        }
        for (const [label, v] of Object.entries({
          amount: line.amount,
          unitPrice: line.unitPrice,
          lineDiscount: line.lineDiscount,
          invoiceDiscount: line.invoiceDiscount,
          discount: line.discount,
          lineTotal: line.lineTotal,
        })) {
          whole(`line ${label}`, v);
        }
      }
      for (const [batchId, qty] of taken) expect(qty, `taken from ${batchId}`).toBeLessThanOrEqual(stock.get(batchId) ?? 0);
      for (const [label, v] of Object.entries({ subtotal: quote.subtotal, discount: quote.discount, total: quote.total, staffDiscount: quote.staffDiscount, rounding: quote.rounding })) {
        whole(label, v);
      }
      expect(sum(quote.lines.map((l) => l.lineTotal))).toBe(quote.total);
      expect(quote.total).toBe(quote.subtotal - quote.discount);
      expect(quote.total).toBeGreaterThanOrEqual(0);
      expect(quote.subtotal).toBe(sum(quote.lines.map((l) => l.amount)));
      expect(quote.tax).toBe(sum(quote.lines.map((l) => l.tax)));
      expect(quote.staffDiscount).toBe(sum(quote.lines.map((l) => l.lineDiscount + l.invoiceDiscount)));
      expect(quote.rounding).toBe(quote.total - (quote.subtotal - quote.staffDiscount));
      expect(Math.abs(quote.rounding)).toBeLessThan(rs(10));
      expect(quote.ok).toBe(quote.lines.every((l) => l.shortBy === 0));
    }

    it('always add up, line by line and batch by batch', async () => {
      const seed = 20_261_214;
      const random = mulberry32(seed);
      const pick = <T,>(items: readonly T[]): T => items[Math.floor(random() * items.length)];
      const int = (low: number, high: number) => low + Math.floor(random() * (high - low + 1));

      const c = await freshStore();
      const stock = new Map<string, number>();
      const products: SeededProduct[] = [];
      for (let i = 0; i < 10; i += 1) {
        const strip = pick([6, 10, 14, 15]);
        const product = await seedProduct(c, {
          taxBps: pick([0, 500, 1_700, 1_800]),
          units: [
            { name: 'Tablet', factor: 1 },
            { name: 'Strip', factor: strip },
            { name: 'Box', factor: strip * pick([3, 7, 10]) },
          ],
        });
        for (let k = int(0, 4); k > 0; k -= 1) {
          const qty = int(0, 400);
          const batch = await seedBatch(c, {
            product,
            packUnit: pick(product.units),
            // MRPs may carry paisa; only what is charged is whole rupees.
            mrpPerPack: int(1, 500_000),
            qty,
            expiry: pick([TODAY - DAY_MS, TODAY, TODAY + 40 * DAY_MS, expiryOfMonth(int(1, 12), 2028)]),
          });
          stock.set(batch.id, qty);
        }
        products.push(product);
      }
      const discount = (): Discount | null =>
        pick<() => Discount | null>([
          () => null,
          () => null,
          () => ({ kind: 'amount', value: rs(int(0, 300)) }),
          () => ({ kind: 'percent', value: int(0, 10_000) }),
        ])();

      const settings = [
        { round_totals: 0, fiscal_authority: null },
        { round_totals: 1, fiscal_authority: null },
        { round_totals: 1, fiscal_authority: 'fbr' },
      ];
      // What the carts must have met for the checks to mean something.
      const seen = new Set<string>();
      for (const setting of settings) {
        await runSteps(c, [sqlStep('UPDATE store SET round_totals = ?, fiscal_authority = ? WHERE store_id = ?', [setting.round_totals, setting.fiscal_authority, c.storeId], 1)]);
        for (let n = 0; n < 25; n += 1) {
          const lines = Array.from({ length: int(1, 8) }, () => {
            const product = pick(products);
            return { productId: product.id, unitId: pick(product.units).id, qty: int(1, 40), discount: discount() };
          });
          const cart: CartInput = { lines, invoiceDiscount: discount(), roundDown: random() < 0.5 };
          const quote = await quoteCart(c, cart);
          if (!quote.ok) seen.add('short');
          if (quote.rounding > 0) seen.add('rounded up');
          if (quote.rounding < 0) seen.add('rounded down');
          if (quote.staffDiscount > 0) seen.add('discounted');
          if (quote.lines.some((l) => new Set(l.allocations.map((a) => a.packFactor)).size > 1)) seen.add('mixed packs');
          try {
            checkQuote(quote, cart, stock);
          } catch (failure) {
            throw new Error(`seed ${seed}, ${JSON.stringify(setting)}, cart ${n}: ${JSON.stringify(cart)}\n${String(failure)}`);
          }
        }
      }
      expect([...seen].sort()).toEqual(['discounted', 'mixed packs', 'rounded down', 'rounded up', 'short']);
    });
  });
});
