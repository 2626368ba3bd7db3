// Products, their units and salts against the real program: what a new product is made of, the
// refusals before anything is written, a unit or product in use, and the tax a rule book sets.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, sqlStep } from '../../data';
import { purchaseLines, purchases } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { auditRows, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser } from '../../test_support/seeds';
import type { TaxRuleBook } from '../tax-rules/tax_rule_book';
import { createProduct } from './create_product';
import type { ProductCreateInput } from './product_inputs';
import { productDetail } from './product_detail';
import { deleteProduct, PRODUCT_IN_USE, setProductActive, updateProduct } from './product_writes';
import { addUnit, removeUnit, UNIT_IN_USE, updateUnit } from './units';
import { changeBarcodeUnit, linkBarcode, unlinkBarcode } from './barcodes';
import { createCategory, createGeneric, createManufacturer, deleteCategory } from './reference_lists';
import { linkGeneric, unlinkGeneric } from './salts';

describe('products against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let seq = 0;

  const name = () => `Product ${++seq}`;
  const query = async (sql: string, params: unknown[]) => (await ctx.driver.query(sql, params, 'all')).rows as unknown[][];
  const unitsOf = (productId: string) =>
    query('SELECT name, factor, is_base, can_sell, can_buy, deleted_at IS NOT NULL FROM product_units WHERE product_id = ? ORDER BY created_at, rowid', [productId]);
  const saltsOf = (productId: string) =>
    query(
      `SELECT g.name, pg.strength FROM product_generics pg JOIN generics g ON g.id = pg.generic_id
       WHERE pg.product_id = ? AND pg.deleted_at IS NULL ORDER BY pg.created_at, pg.rowid`,
      [productId],
    );

  /** A posted bill's line counted in `unitId`, written straight into the tables. */
  async function postedPurchaseLine(productId: string, unitId: string): Promise<void> {
    const now = ctx.clock.now();
    const purchaseId = ctx.ids.newId();
    const at = { storeId: ctx.storeId, createdAt: now, updatedAt: now };
    await runSteps(ctx, [
      queryStep(ctx.db.insert(purchases).values({ id: purchaseId, supplierId: 'supplier-1', invoiceDate: now, status: 'posted', ...at })),
      queryStep(
        ctx.db.insert(purchaseLines).values({
          id: ctx.ids.newId(),
          purchaseId,
          productId,
          unitId,
          batchNo: 'B1',
          expiry: now + 86_400_000 * 365,
          qty: 1,
          tradePrice: 10_000,
          mrp: 12_000,
          lineTotal: 10_000,
          ...at,
        }),
      ),
    ]);
  }

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('makes tablet, strip of 10 and box of 20 strips with the barcode on the box', async () => {
    const productName = name();
    const product = await createProduct(ctx, owner, {
      name: ` ${productName} `,
      strength: '500mg',
      taxBps: 1_700,
      baseUnitName: 'tablet',
      packUnitName: 'strip',
      packSize: 10,
      boxUnitName: 'box',
      boxSize: 20,
      barcode: ' 8964000000017 ',
    });
    expect(product).toMatchObject({ name: productName, strength: '500mg', taxBps: 1_700, source: 'custom', isActive: true, masterId: null });
    expect(await unitsOf(product.id)).toEqual([
      ['tablet', 1, 1, 1, 1, 0],
      ['strip', 10, 0, 1, 1, 0],
      ['box', 200, 0, 1, 1, 0],
    ]);
    const detail = await productDetail(ctx, product.id);
    expect(detail.barcodes.map((b) => [b.code, b.unitId])).toEqual([['8964000000017', detail.units[2].id]]);
    expect(detail).toMatchObject({ manufacturerName: '', generics: [], unitsInUse: [], inUse: false });
    expect((await auditRows(ctx, 'catalog.product_created')).filter((r) => r.entityId === product.id)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'products', entityId: product.id, details: { name: productName, barcode: '8964000000017' } },
    ]);
  });

  it.each<[string, Partial<ProductCreateInput>, string, Record<string, string[]>]>([
    ['a strip without its size', { packUnitName: 'strip' }, 'Enter how many pieces are in a strip', { packSize: ['Enter how many are in a strip'] }],
    [
      'a strip "Tablet" on base "tablet"',
      { packUnitName: 'Tablet', packSize: 10 },
      'The strip and the base unit need different names',
      { packUnitName: ['Use a different name, e.g. strip or box'] },
    ],
    ['a box without a strip', { boxUnitName: 'box', boxSize: 20 }, 'A box is counted in strips', { boxSize: ['Enter the strips first; a box is counted in strips'] }],
    ['a box without its size', { packUnitName: 'strip', packSize: 10, boxUnitName: 'box' }, 'Enter how many strips are in a box', { boxSize: ['Enter how many strips are in a box'] }],
    [
      'a box named like the base',
      { packUnitName: 'strip', packSize: 10, boxUnitName: 'TABLET', boxSize: 20 },
      'The box unit must differ from the other units',
      { boxUnitName: ['Use a different name, e.g. box'] },
    ],
  ])('refuses %s before reading anything', async (_case, change, message, fieldErrors) => {
    const sentBefore = fh.sent.length;
    await expect(createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet', barcode: '8964000000024', ...change })).rejects.toMatchObject({
      code: 'VALIDATION',
      message,
      details: { fieldErrors },
    });
    expect(fh.sent.length).toBe(sentBefore);
  });

  it('links each salt once, reusing a generic made, revived or kept for an earlier one', async () => {
    const first = await createProduct(ctx, owner, {
      name: name(),
      baseUnitName: 'tablet',
      salts: [{ name: 'Paracetamol', strength: '500mg' }, { name: ' paracetamol ' }, { name: 'Caffeine', strength: '65mg' }],
    });
    expect(await saltsOf(first.id)).toEqual([
      ['Paracetamol', '500mg'],
      ['Caffeine', '65mg'],
    ]);
    expect(await query("SELECT count(*) FROM generics WHERE lower(name) = 'paracetamol'", [])).toEqual([[1]]);
    expect((await auditRows(ctx, 'catalog.product_created')).find((r) => r.entityId === first.id)?.details).toEqual({
      name: first.name,
      salts: ['Paracetamol', 'paracetamol', 'Caffeine'],
    });

    // A retired generic is brought back, once, with its own spelling; a live one is reused in any case.
    await runSteps(ctx, [sqlStep("UPDATE generics SET deleted_at = ? WHERE name = 'Caffeine'", [ctx.clock.now()], 1)]);
    const second = await createProduct(ctx, owner, {
      name: name(),
      baseUnitName: 'tablet',
      salts: [{ name: 'CAFFEINE' }, { name: 'PARACETAMOL' }, { name: 'caffeine' }],
    });
    expect(await saltsOf(second.id)).toEqual([
      ['Caffeine', ''],
      ['Paracetamol', ''],
    ]);
    expect(await query("SELECT name, deleted_at FROM generics WHERE lower(name) IN ('paracetamol', 'caffeine') ORDER BY name", [])).toEqual([
      ['Caffeine', null],
      ['Paracetamol', null],
    ]);
  });

  it.each([
    ['its barcode is linked to another product', { code: 'DB_ERROR' }],
    ['its retired salt is revived', { stepIndex: 3, expected: 1, actual: 0 }],
  ])('writes nothing when, between the reads and the plan, %s', async (race, failure) => {
    const [productName, oldSalt, newSalt] = [name(), `Old salt ${seq}`, `New salt ${seq}`];
    const code = `89640001${String(seq).padStart(5, '0')}`;
    const other = await seedProduct(ctx);
    const earlier = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet', salts: [{ name: oldSalt }] });
    const [{ genericId }] = (await productDetail(ctx, earlier.id)).generics;
    await runSteps(ctx, [sqlStep('UPDATE generics SET deleted_at = ? WHERE id = ?', [ctx.clock.now(), genericId], 1)]);
    const meanwhile = race.includes('salt')
      ? [sqlStep('UPDATE generics SET deleted_at = NULL WHERE id = ?', [genericId], 1)]
      : [
          sqlStep(
            'INSERT INTO product_barcodes (id, store_id, product_id, unit_id, code, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, 0)',
            [ctx.ids.newId(), ctx.storeId, other.id, other.units[0].id, code],
          ),
        ];
    const racing = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', plan: meanwhile }] } });
    const creating = createProduct(racing, owner, {
      name: productName,
      baseUnitName: 'tablet',
      packUnitName: 'strip',
      packSize: 10,
      salts: [{ name: oldSalt.toUpperCase() }, { name: newSalt }],
      barcode: code,
    });
    await expect(creating).rejects.toMatchObject(failure);
    expect(await query('SELECT count(*) FROM products WHERE name = ?', [productName])).toEqual([[0]]);
    expect(await query('SELECT count(*) FROM generics WHERE name = ?', [newSalt])).toEqual([[0]]);
    expect(await query('SELECT product_id FROM product_barcodes WHERE code = ?', [code])).toEqual(race.includes('salt') ? [] : [[other.id]]);
  });

  it('takes the rule book’s rate over the typed tax, and the typed tax where the book leaves it', async () => {
    const book: TaxRuleBook = {
      version: 3,
      rules: [
        { on: 'salt', values: ['ibuprofen'], rate: 17.5 },
        { on: 'default', values: [], rate: null },
      ],
    };
    const bySalt = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet', taxBps: 500, salts: [{ name: 'Ibuprofen' }] }, { book });
    const byDefault = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet', taxBps: 500 }, { book });
    const noBook = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet', taxBps: 500, salts: [{ name: 'Ibuprofen' }] }, { book: null });
    expect([bySalt.taxBps, byDefault.taxBps, noBook.taxBps]).toEqual([1_750, 500, 500]);
  });

  it('updates every field, absent ones to their defaults, and switches a product off and on', async () => {
    const product = await createProduct(ctx, owner, { name: name(), strength: '1g', rackLocation: 'A1', taxBps: 1_000, rxRequired: true, baseUnitName: 'tablet' });
    const updated = await updateProduct(ctx, owner, product.id, { name: ` ${product.name} Forte `, pctCode: '30049099' });
    expect(updated).toMatchObject({ name: `${product.name} Forte`, strength: '', rackLocation: '', taxBps: 0, rxRequired: false, pctCode: '30049099' });
    await setProductActive(ctx, owner, product.id, false);
    await setProductActive(ctx, owner, product.id, true);
    const audits = await Promise.all(
      ['catalog.product_updated', 'catalog.product_deactivated', 'catalog.product_activated'].map(async (action) =>
        (await auditRows(ctx, action)).filter((r) => r.entityId === product.id).map((r) => [r.entity, r.details]),
      ),
    );
    expect(audits).toEqual([[['products', {}]], [['products', {}]], [['products', {}]]]);
    await expect(updateProduct(ctx, owner, 'no-such-product', { name: 'Anything' })).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Product not found' });
  });

  it('keeps the factor of a unit on a posted bill but lets it be renamed and unticked', async () => {
    const product = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet', packUnitName: 'strip', packSize: 10 });
    const strip = (await productDetail(ctx, product.id)).units[1];
    await postedPurchaseLine(product.id, strip.id);
    expect((await productDetail(ctx, product.id)).unitsInUse).toEqual([strip.id]);

    const sentBefore = fh.sent.filter((c) => c.command === 'db_batch').length;
    await expect(updateUnit(ctx, owner, strip.id, { name: 'strip', factor: 12 })).rejects.toMatchObject({
      code: 'CONFLICT',
      message: UNIT_IN_USE,
      details: { fieldErrors: { factor: [UNIT_IN_USE] } },
    });
    await expect(removeUnit(ctx, owner, strip.id)).rejects.toMatchObject({ code: 'CONFLICT', message: UNIT_IN_USE });
    expect(fh.sent.filter((c) => c.command === 'db_batch').length).toBe(sentBefore);

    const renamed = await updateUnit(ctx, owner, strip.id, { name: 'Patta', factor: 10, canSell: false, canBuy: false });
    expect(renamed).toMatchObject({ name: 'Patta', factor: 10, canSell: false, canBuy: false });
    expect((await auditRows(ctx, 'catalog.unit_updated')).find((r) => r.entityId === strip.id)?.details).toEqual({
      name: 'Patta',
      factor: 10,
      canSell: false,
      canBuy: false,
      previousFactor: 10,
    });
  });

  it('adds, changes and removes units by the unit rules', async () => {
    const product = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet' });
    const [tablet] = (await productDetail(ctx, product.id)).units;
    type Refusal = [string, () => Promise<unknown>, Record<string, unknown>];
    const refusals: Refusal[] = [
      ['a second base unit', () => addUnit(ctx, owner, product.id, { name: 'piece', factor: 1, isBase: true }), { code: 'VALIDATION', message: 'This product already has a base unit' }],
      [
        'a name taken in another case',
        () => addUnit(ctx, owner, product.id, { name: 'TABLET', factor: 10 }),
        { code: 'CONFLICT', message: 'This product already has a unit called TABLET', details: { fieldErrors: { name: ['A unit with this name already exists'] } } },
      ],
      [
        'a new factor on the base unit',
        () => updateUnit(ctx, owner, tablet.id, { name: 'tablet', factor: 2 }),
        { code: 'VALIDATION', message: 'The base unit is the smallest unit, so its factor is 1', details: { fieldErrors: { factor: ['The base unit has factor 1'] } } },
      ],
      ['removing the base unit', () => removeUnit(ctx, owner, tablet.id), { code: 'VALIDATION', message: "The base unit can't be removed" }],
      ['an unknown unit', () => removeUnit(ctx, owner, 'no-such-unit'), { code: 'NOT_FOUND', message: 'Unit not found' }],
    ];
    for (const [what, call, want] of refusals) await expect(call(), what).rejects.toMatchObject(want);

    const strip = await addUnit(ctx, owner, product.id, { name: ' strip ', factor: 10 });
    expect(strip).toMatchObject({ name: 'strip', factor: 10, isBase: false, canSell: true, canBuy: true });
    await expect(updateUnit(ctx, owner, strip.id, { name: 'strip', factor: 1 })).rejects.toMatchObject({
      code: 'VALIDATION',
      message: 'A strip or box holds at least 2 pieces',
      details: { fieldErrors: { factor: ['Enter 2 or more'] } },
    });
    expect(await updateUnit(ctx, owner, strip.id, { name: 'strip', factor: 12 })).toMatchObject({ factor: 12 });
    await removeUnit(ctx, owner, strip.id);
    expect(await unitsOf(product.id)).toEqual([
      ['tablet', 1, 1, 1, 1, 0],
      ['strip', 12, 0, 1, 1, 1],
    ]);
    expect((await auditRows(ctx, 'catalog.unit_added')).find((r) => r.entityId === strip.id)?.details).toEqual({ productId: product.id, name: 'strip', factor: 10 });
    expect((await auditRows(ctx, 'catalog.unit_removed')).find((r) => r.entityId === strip.id)?.details).toEqual({ productId: product.id, name: 'strip', factor: 12 });
  });

  it('deletes a product never used with its units, barcodes and salts, and refuses one on a bill or with a batch', async () => {
    const unused = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet', salts: [{ name: 'Cetirizine' }], barcode: '8964000000031' });
    await deleteProduct(ctx, owner, unused.id);
    const live = (table: string) => query(`SELECT count(*) FROM ${table} WHERE product_id = ? AND deleted_at IS NULL`, [unused.id]);
    expect(await Promise.all(['product_units', 'product_barcodes', 'product_generics'].map(live))).toEqual([[[0]], [[0]], [[0]]]);
    await expect(productDetail(ctx, unused.id)).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Product not found' });
    expect((await auditRows(ctx, 'catalog.product_deleted')).filter((r) => r.entityId === unused.id)).toHaveLength(1);

    const billed = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet' });
    await postedPurchaseLine(billed.id, (await productDetail(ctx, billed.id)).units[0].id);
    const stocked = await seedProduct(ctx);
    await seedBatch(ctx, { product: stocked, qty: 0 });
    for (const id of [billed.id, stocked.id]) {
      expect((await productDetail(ctx, id)).inUse).toBe(true);
      await expect(deleteProduct(ctx, owner, id)).rejects.toMatchObject({ code: 'CONFLICT', message: PRODUCT_IN_USE });
    }
  });

  it('refuses every write to a cashier before anything is read or written', async () => {
    const cashier = await seedUser(ctx, { username: `sara-${++seq}`, role: 'cashier', pin: '2222' });
    const product = await createProduct(ctx, owner, { name: name(), baseUnitName: 'tablet', packUnitName: 'strip', packSize: 10, barcode: '8964000000048' });
    const { units, barcodes } = await productDetail(ctx, product.id);
    const [tablet, strip] = units;
    const generic = await createGeneric(ctx, owner, { name: 'Loratadine' });
    const category = await createCategory(ctx, owner, { name: 'Allergy' });
    await linkGeneric(ctx, owner, product.id, { genericId: generic.id });
    const writes: [string, string, () => Promise<unknown>][] = [
      ['createProduct', 'manage_products', () => createProduct(ctx, cashier, { name: name(), baseUnitName: 'tablet' })],
      ['updateProduct', 'manage_products', () => updateProduct(ctx, cashier, product.id, { name: 'Renamed' })],
      ['setProductActive', 'manage_products', () => setProductActive(ctx, cashier, product.id, false)],
      ['deleteProduct', 'manage_products', () => deleteProduct(ctx, cashier, product.id)],
      ['addUnit', 'manage_products', () => addUnit(ctx, cashier, product.id, { name: 'box', factor: 100 })],
      ['updateUnit', 'manage_products', () => updateUnit(ctx, cashier, strip.id, { name: 'strip', factor: 12 })],
      ['removeUnit', 'manage_products', () => removeUnit(ctx, cashier, strip.id)],
      ['linkBarcode', 'link_barcode', () => linkBarcode(ctx, cashier, product.id, { unitId: tablet.id, code: '8964000000055' })],
      ['changeBarcodeUnit', 'link_barcode', () => changeBarcodeUnit(ctx, cashier, barcodes[0].id, tablet.id)],
      ['unlinkBarcode', 'link_barcode', () => unlinkBarcode(ctx, cashier, barcodes[0].id)],
      ['linkGeneric', 'manage_products', () => linkGeneric(ctx, cashier, product.id, { genericId: generic.id })],
      ['unlinkGeneric', 'manage_products', () => unlinkGeneric(ctx, cashier, product.id, generic.id)],
      ['createManufacturer', 'manage_products', () => createManufacturer(ctx, cashier, { name: 'Getz' })],
      ['createCategory', 'manage_products', () => createCategory(ctx, cashier, { name: 'Syrups' })],
      ['createGeneric', 'manage_products', () => createGeneric(ctx, cashier, { name: 'Cetirizine' })],
      ['deleteCategory', 'manage_products', () => deleteCategory(ctx, cashier, category.id)],
    ];
    const sentBefore = fh.sent.length;
    for (const [operation, permission, write] of writes) {
      await expect(write(), operation).rejects.toMatchObject({ code: 'FORBIDDEN', message: 'You do not have permission to do this', details: { permission } });
    }
    expect(fh.sent.length).toBe(sentBefore);
  });
});
