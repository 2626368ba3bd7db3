// The opening-stock import against the real program: what good rows create, how rows of one
// product share it, the unit clashes and existing batches that are refused without a trace,
// a second upload of the same rows, a template's worth of rows in one plan, and a plan whose
// guard fails leaving the store as it was.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { GuardFailedError, queryStep, sqlStep } from '../../data';
import { manufacturers } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { auditRows, rowsOf, runSteps, startFrameHost, tableCounts, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser } from '../../test_support/seeds';
import { expiryOfMonth } from '../expiry';
import { unitCostBase } from '../unit_cost';
import { importOpeningStock } from './import_opening_stock';
import type { OpeningStockRowInput } from './opening_stock_row';

const EXPIRY = expiryOfMonth(3, 2027);
const NO_TRADE_PRICE = 'No trade price, so this stock is costed at Rs 0 and its profit will read too high';

describe('importOpeningStock against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let seq = 0;

  const plansSent = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const uniqueName = (stem: string) => `${stem} ${++seq}`;
  const row = (productName: string, change: Partial<OpeningStockRowInput> = {}): OpeningStockRowInput => ({
    productName,
    baseUnitName: 'tablet',
    packUnitName: 'strip',
    packSize: 10,
    batchNo: 'B1',
    expiry: EXPIRY,
    qty: 5,
    mrpPerPack: 15_000,
    tradePricePerPack: 12_000,
    ...change,
  });

  const productsNamed = (name: string) =>
    rowsOf(
      ctx,
      `SELECT p.id, p.strength, p.dosage_form, m.name, p.category_id, p.tax_bps, p.rx_required, p.controlled, p.reorder_level, p.rack_location, p.source, p.is_active
       FROM products p LEFT JOIN manufacturers m ON m.id = p.manufacturer_id WHERE p.name = ? AND p.deleted_at IS NULL`,
      [name],
    );
  const unitsOf = (productId: unknown) =>
    rowsOf(ctx, 'SELECT name, factor, is_base, can_sell, can_buy FROM product_units WHERE product_id = ? AND deleted_at IS NULL ORDER BY factor, name', [productId]);
  /** Each batch with its counted unit and the stock its movements brought. */
  const batchesOf = (productId: unknown) =>
    rowsOf(
      ctx,
      `SELECT b.batch_no, b.expiry, u.name, b.mrp_per_pack, b.trade_price_per_pack, b.unit_cost_base, b.status,
              (SELECT sum(qty_base) FROM stock_movements m WHERE m.batch_id = b.id AND m.type = 'opening' AND m.user_id = ?),
              (SELECT qty_on_hand FROM batch_balances WHERE batch_id = b.id)
       FROM batches b JOIN product_units u ON u.id = b.pack_unit_id WHERE b.product_id = ? ORDER BY b.batch_no`,
      [owner.id, productId],
    );

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    await runSteps(ctx, [sqlStep('UPDATE store SET default_tax_bps = 1700 WHERE store_id = ?', [ctx.storeId], 1)]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('creates a product with its units, and batches counted in strips with their cost', async () => {
    const name = uniqueName('Panadol');
    const auditsBefore = (await auditRows(ctx, 'inventory.opening_stock_imported')).length;
    const sentBefore = plansSent();
    const results = await importOpeningStock(ctx, owner, [
      row(name, { dosageForm: 'Tablet', manufacturerName: ' GSK ' }),
      row(name, { batchNo: 'b2', tradePricePerPack: null }),
      row(name, { batchNo: 'b3', tradePricePerPack: 0 }),
    ]);
    expect(results).toEqual([
      { row: 1, status: 'ok' },
      { row: 2, status: 'ok', message: NO_TRADE_PRICE },
      { row: 3, status: 'ok' },
    ]);
    expect(plansSent()).toBe(sentBefore + 1);

    const [product] = await productsNamed(name);
    expect(product.slice(1)).toEqual(['', 'Tablet', 'GSK', null, 1700, 0, 0, 0, '', 'custom', 1]);
    expect(await unitsOf(product[0])).toEqual([
      ['tablet', 1, 1, 1, 1],
      ['strip', 10, 0, 1, 1],
    ]);
    const stripCost = unitCostBase({ qty: 1, bonusQty: 0, packFactor: 10, tradePrice: 12_000, discountBps: 0, tax: 0 });
    expect(stripCost).toBe(12_000_000);
    expect(await batchesOf(product[0])).toEqual([
      ['B1', EXPIRY, 'strip', 15_000, 12_000, stripCost, 'active', 50, 50],
      ['B2', EXPIRY, 'strip', 15_000, 0, 0, 'active', 50, 50],
      ['B3', EXPIRY, 'strip', 15_000, 0, 0, 'active', 50, 50],
    ]);
    const audits = await auditRows(ctx, 'inventory.opening_stock_imported');
    expect(audits.slice(auditsBefore)).toEqual([{ userId: owner.id, approvedBy: null, entity: 'batches', entityId: null, details: { rowCount: 3 } }]);
  });

  it('makes a strip named like the base unit a single unit of size 1, whatever the size says', async () => {
    const name = uniqueName('Syrup');
    expect(await importOpeningStock(ctx, owner, [row(name, { baseUnitName: 'bottle', packUnitName: 'Bottle', packSize: 12, qty: 3, mrpPerPack: 25_000 })])).toEqual([
      { row: 1, status: 'ok' },
    ]);
    const [[id]] = await productsNamed(name);
    expect(await unitsOf(id)).toEqual([['bottle', 1, 1, 1, 1]]);
    expect(await batchesOf(id)).toEqual([['B1', EXPIRY, 'bottle', 25_000, 12_000, 120_000_000, 'active', 3, 3]]);
  });

  it('puts two batches of one new product under it, and refuses the same batch twice', async () => {
    const name = uniqueName('Brufen');
    const results = await importOpeningStock(ctx, owner, [
      row(name, { batchNo: 'x1' }),
      row(` ${name.toUpperCase()} `, { batchNo: 'x2', boxUnitName: 'box', boxSize: 10, unitName: 'box', qty: 1 }),
      row(name, { batchNo: ' X1 ' }),
    ]);
    expect(results).toEqual([
      { row: 1, status: 'ok' },
      { row: 2, status: 'ok' },
      { row: 3, status: 'error', message: `Batch "X1" already exists for ${name}` },
    ]);
    const products = await productsNamed(name);
    expect(products).toHaveLength(1);
    expect(await unitsOf(products[0][0])).toEqual([
      ['tablet', 1, 1, 1, 1],
      ['strip', 10, 0, 1, 1],
      ['box', 100, 0, 1, 1],
    ]);
    expect((await batchesOf(products[0][0])).map((b) => [b[0], b[2], b[7]])).toEqual([
      ['X1', 'strip', 50],
      ['X2', 'box', 100],
    ]);
  });

  it('finds a product by its name with its strength, and updates its manufacturer and form from the row', async () => {
    const name = uniqueName('Calpol');
    const product = await seedProduct(ctx, { name, strength: '500mg', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    await seedBatch(ctx, { product, batchNo: 'Old1', qty: 7 });
    const results = await importOpeningStock(ctx, owner, [
      row(`${name.toLowerCase()} 500MG`, { batchNo: 'new1', manufacturerName: 'Getz Pharma', dosageForm: 'Tablet' }),
      row(`${name} 500mg`, { batchNo: 'OLD1' }),
    ]);
    expect(results).toEqual([
      { row: 1, status: 'ok' },
      { row: 2, status: 'error', message: `Batch "OLD1" already exists for ${name} 500mg` },
    ]);
    expect((await productsNamed(name)).map((p) => [p[0], p[1], p[2], p[3]])).toEqual([[product.id, '500mg', 'Tablet', 'Getz Pharma']]);
    expect(await productsNamed(`${name.toLowerCase()} 500MG`)).toEqual([]);
    expect((await unitsOf(product.id)).map(([unit]) => unit)).toEqual(['Tablet', 'Strip']);
    expect((await batchesOf(product.id)).map((b) => [b[0], b[2]])).toEqual([
      ['NEW1', 'Strip'],
      ['Old1', 'Tablet'],
    ]);
  });

  it('revives a deleted manufacturer under the row spelling', async () => {
    const makerId = ctx.ids.newId();
    const now = ctx.clock.now();
    await runSteps(ctx, [
      queryStep(ctx.db.insert(manufacturers).values({ id: makerId, storeId: ctx.storeId, name: 'SAMI PHARMA', createdAt: now, updatedAt: now, deletedAt: now })),
    ]);
    const name = uniqueName('Risek');
    expect(await importOpeningStock(ctx, owner, [row(name, { manufacturerName: 'Sami Pharma' }), row(name, { batchNo: 'B2', manufacturerName: 'sami pharma' })])).toEqual([
      { row: 1, status: 'ok' },
      { row: 2, status: 'ok' },
    ]);
    expect(await rowsOf(ctx, "SELECT id, name, deleted_at FROM manufacturers WHERE lower(name) = 'sami pharma'")).toEqual([[makerId, 'Sami Pharma', null]]);
    expect((await productsNamed(name))[0][3]).toBe('Sami Pharma');
  });

  it('refuses unit clashes with their texts and leaves no trace of a refused row', async () => {
    const name = uniqueName('Augmentin');
    const product = await seedProduct(ctx, { name, units: [{ name: 'tablet', factor: 1 }, { name: 'strip', factor: 10 }, { name: 'box', factor: 100 }] });
    const fresh = uniqueName('Flagyl');
    const sentBefore = plansSent();
    const counts = await tableCounts(ctx);
    const rows = [
      row(name, { packUnitName: 'tablet', boxUnitName: 'box', boxSize: 10, batchNo: 'c1' }),
      row(name, { boxUnitName: 'Strip', boxSize: 2, batchNo: 'c2' }),
      row(name, { baseUnitName: 'Strip', packUnitName: 'box', batchNo: 'c3' }),
      row(name, { baseUnitName: 'capsule', batchNo: 'c4' }),
      row(name, { packSize: 12, batchNo: 'c5' }),
      row(name, { boxUnitName: 'box', boxSize: 5, batchNo: 'c6' }),
      row(name, { unitName: 'carton', batchNo: 'c7' }),
      // A new product refused at its units: the good row after it still makes the product,
      // the new manufacturer and the units once.
      row(fresh, { packUnitName: 'tablet', boxUnitName: 'box', boxSize: 10, manufacturerName: 'Novartis' }),
    ];
    expect(await importOpeningStock(ctx, owner, rows)).toEqual([
      { row: 1, status: 'error', message: `Enter the strip and how many it holds before the box for ${name}` },
      { row: 2, status: 'error', message: `The box for ${name} needs a different name from the base unit and the strip` },
      { row: 3, status: 'error', message: `"Strip" is already the strip or box of ${name}, not its base unit` },
      { row: 4, status: 'error', message: `${name} already has a base unit "tablet" in Inventory, not "capsule"` },
      { row: 5, status: 'error', message: 'strip holds 10 in Inventory but the file says 12' },
      { row: 6, status: 'error', message: 'box is 100 per box in Inventory but the file says 50' },
      { row: 7, status: 'error', message: `"carton" is not the base unit, strip or box of ${name}` },
      { row: 8, status: 'error', message: `Enter the strip and how many it holds before the box for ${fresh}` },
    ]);
    expect(plansSent()).toBe(sentBefore);
    expect(await tableCounts(ctx)).toEqual(counts);

    expect(await importOpeningStock(ctx, owner, [...rows.slice(-1), row(fresh, { manufacturerName: 'Novartis', batchNo: 'B2' }), row(name, { batchNo: 'c8' })])).toEqual([
      { row: 1, status: 'error', message: `Enter the strip and how many it holds before the box for ${fresh}` },
      { row: 2, status: 'ok' },
      { row: 3, status: 'ok' },
    ]);
    const [created] = await productsNamed(fresh);
    expect(created[3]).toBe('Novartis');
    expect(await rowsOf(ctx, "SELECT count(*) FROM manufacturers WHERE name = 'Novartis'")).toEqual([[1]]);
    expect(await unitsOf(created[0])).toEqual([
      ['tablet', 1, 1, 1, 1],
      ['strip', 10, 0, 1, 1],
    ]);
    expect((await unitsOf(product.id)).map(([unit]) => unit)).toEqual(['tablet', 'strip', 'box']);
  });

  it('answers a second upload of the same rows with existing batches and writes nothing', async () => {
    const rows = [row(uniqueName('Amoxil')), row(uniqueName('Zyrtec'), { batchNo: 'z9' })];
    expect((await importOpeningStock(ctx, owner, rows)).map((r) => r.status)).toEqual(['ok', 'ok']);
    const sentBefore = plansSent();
    expect(await importOpeningStock(ctx, owner, rows)).toEqual([
      { row: 1, status: 'error', message: `Batch "B1" already exists for ${rows[0].productName}` },
      { row: 2, status: 'error', message: `Batch "Z9" already exists for ${rows[1].productName}` },
    ]);
    expect(plansSent()).toBe(sentBefore);
  });

  it('refuses a user without the product permission before reading anything', async () => {
    const sentBefore = fh.sent.length;
    await expect(importOpeningStock(ctx, cashier, [row(uniqueName('Nope'))])).rejects.toMatchObject({ code: 'FORBIDDEN' });
    expect(fh.sent.length).toBe(sentBefore);
  });

  it('imports a full template of 500 rows in one plan', async () => {
    const stem = uniqueName('Bulk');
    const rows = Array.from({ length: 500 }, (_, i) => row(`${stem} ${Math.floor(i / 5)}`, { batchNo: `L${i % 5}`, qty: 1 + (i % 3) }));
    const sentBefore = plansSent();
    const results = await importOpeningStock(ctx, owner, rows);
    expect(results.every((r) => r.status === 'ok')).toBe(true);
    expect(plansSent()).toBe(sentBefore + 1);
    const [[products, batches, stock]] = await rowsOf(
      ctx,
      `SELECT count(DISTINCT p.id), count(b.id), sum(bb.qty_on_hand) FROM products p
       JOIN batches b ON b.product_id = p.id JOIN batch_balances bb ON bb.batch_id = b.id WHERE p.name LIKE ?`,
      [`${stem} %`],
    );
    expect([products, batches, stock]).toEqual([100, 500, rows.reduce((sum, r) => sum + r.qty * 10, 0)]);
  });

  it('writes nothing when another PC revives the manufacturer first', async () => {
    const makerId = ctx.ids.newId();
    const now = ctx.clock.now();
    await runSteps(ctx, [
      queryStep(ctx.db.insert(manufacturers).values({ id: makerId, storeId: ctx.storeId, name: 'Hilton', createdAt: now, updatedAt: now, deletedAt: now })),
    ]);
    const revivedElsewhere = [sqlStep('UPDATE manufacturers SET deleted_at = NULL WHERE id = ?', [makerId], 1)];
    const racing = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', plan: revivedElsewhere }] } });
    const name = uniqueName('Ponstan');
    const counts = await tableCounts(ctx);
    await expect(importOpeningStock(racing, owner, [row(name, { manufacturerName: 'Hilton' })])).rejects.toBeInstanceOf(GuardFailedError);
    // Only the other PC's change is there, with its one row for sync.
    expect(await tableCounts(ctx)).toEqual({ ...counts, outbox: counts.outbox + 1 });
    expect(await productsNamed(name)).toEqual([]);
    expect(await rowsOf(ctx, 'SELECT name, deleted_at FROM manufacturers WHERE id = ?', [makerId])).toEqual([['Hilton', null]]);
  });
});
