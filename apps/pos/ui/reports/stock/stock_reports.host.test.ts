// The stock and purchasing reports' figures on one small handcrafted store in the real database.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { activePaymentAccounts, addPurchaseLine, createPurchaseDraft, createSupplierReturn, paySupplier, postPurchase } from '../../backoffice';
import { ensureStoreRows } from '../../boot';
import { queryStep } from '../../data';
import { missedSales, supplierLedger } from '../../data/schema';
import { completeSale, openShift, processReturn } from '../../sell';
import { DAY_MS, expiryOfMonth } from '../../stock';
import { seedManufacturer } from '../../test_support/catalogue_seeds';
import { addUser, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedSale, seedSaleReturn } from '../../test_support/sale_fixtures';
import { seedBatch, seedBill, seedProduct, seedStore, seedSupplier, type SeededProduct } from '../../test_support/seeds';
import { lastSupplierAndBuyUnit } from './last_supplier';
import { purchasesBySupplier } from './purchases_by_supplier';
import { reorderReport } from './reorder_report';
import { orderQuantityText } from './reorder_row';
import { stockValuation } from './stock_valuation';

const TABLETS = [
  { name: 'Tablet', factor: 1 },
  { name: 'Strip', factor: 10 },
  { name: 'Box', factor: 30 },
];

describe('stock and purchasing reports against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let now: number;
  let amoxil: SeededProduct;
  const ids: Record<string, string> = {};

  /** Runs `write` with the clock `daysAgo` days back, then puts it back. */
  async function at<T>(daysAgo: number, write: () => Promise<T>): Promise<T> {
    ctx.clockMs.ms = now - daysAgo * DAY_MS;
    try {
      return await write();
    } finally {
      ctx.clockMs.ms = now;
    }
  }

  const missed = (productId: string | null, qtyBase: number, daysAgo: number, deleted = false) => {
    const t = now - daysAgo * DAY_MS;
    return queryStep(
      ctx.db.insert(missedSales).values({
        id: ctx.ids.newId(),
        storeId: ctx.storeId,
        productId,
        name: 'asked',
        qty: qtyBase,
        qtyBase,
        userId: 'user-1',
        createdAt: t,
        updatedAt: t,
        deletedAt: deleted ? t : null,
      }),
    );
  };
  const ledger = (supplierId: string, type: 'payment' | 'purchase_return', amount: number, daysAgo: number) =>
    queryStep(
      ctx.db.insert(supplierLedger).values({
        id: ctx.ids.newId(),
        storeId: ctx.storeId,
        supplierId,
        amount,
        type,
        createdAt: now - daysAgo * DAY_MS,
      }),
    );

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    now = ctx.clock.now();
    const gsk = await seedManufacturer(ctx, 'GSK');

    // Amoxil: level 50; 20 sellable, 30 expired yesterday, 40 blocked (the bills' stock).
    amoxil = await seedProduct(ctx, { name: 'Amoxil', strength: '250mg', manufacturerId: gsk, reorderLevel: 50, units: TABLETS });
    const [tablet, , box] = amoxil.units;
    const cost = 1_500_000; // 150 paisa a tablet
    const good = await seedBatch(ctx, { product: amoxil, packUnit: box, qty: 20, unitCostBase: cost, mrpPerPack: 10_000 });
    await seedBatch(ctx, { product: amoxil, packUnit: tablet, qty: 30, unitCostBase: cost, mrpPerPack: 333, expiry: now - 2 * DAY_MS });
    const blocked = await seedBatch(ctx, { product: amoxil, packUnit: tablet, qty: 0, unitCostBase: cost, mrpPerPack: 333, status: 'blocked' });

    // Bills: Ali long ago, Zafar (no phone) more recently, a newer draft from Draft Co.
    ids.ali = await seedSupplier(ctx, { name: 'Ali Medicos', phone: '03001234567' });
    ids.zafar = await seedSupplier(ctx, { name: 'Zafar Traders' });
    ids.draftCo = await seedSupplier(ctx, { name: 'Draft Co' });
    ids.idle = await seedSupplier(ctx, { name: 'Idle Pharma' });
    ids.gone = await seedSupplier(ctx, { name: 'Gone Distributors', deleted: true });
    await at(40, () => seedBill(ctx, { supplierId: ids.ali!, lines: [{ batch: blocked, qty: 10, factor: 1, tradePrice: 250 }] }));
    await at(5, () => seedBill(ctx, { supplierId: ids.zafar!, lines: [{ batch: blocked, qty: 30, factor: 1, tradePrice: 300 }] }));
    await at(1, () => seedBill(ctx, { supplierId: ids.draftCo!, status: 'draft', lines: [{ batch: blocked, qty: 5, factor: 1 }] }));
    // A deleted supplier's bill in the period: left out of the purchases.
    await at(8, () => seedBill(ctx, { supplierId: ids.gone!, lines: [{ batch: blocked, qty: 1, factor: 1, tradePrice: 700 }] }));
    await runSteps(ctx, [
      ledger(ids.zafar!, 'payment', -5_000, 2),
      ledger(ids.zafar!, 'purchase_return', -600, 1),
      ledger(ids.ali!, 'payment', -1_000, 20),
    ]);

    // 60 sold within 30 days, 10 of them back on the shelf, 5 back but not restocked; an older sale.
    const line = (qtyBase: number) => ({ lineGroup: 1, productId: amoxil.id, batchId: good.id, unitId: tablet!.id, qtyBase, amount: qtyBase * 100 });
    const recent = await at(10, () => seedSale(ctx, { cashierId: 'user-1', lines: [line(40)] }));
    await at(2, () => seedSale(ctx, { cashierId: 'user-1', lines: [line(20)] }));
    await at(31, () => seedSale(ctx, { cashierId: 'user-1', lines: [line(100)] }));
    await at(1, () =>
      seedSaleReturn(ctx, {
        saleId: recent.id,
        userId: 'user-1',
        approvedBy: 'user-1',
        lines: [
          { saleLineId: recent.lineIds[0]!, batchId: good.id, qtyBase: 10, amount: 1_000 },
          { saleLineId: recent.lineIds[0]!, batchId: good.id, qtyBase: 5, amount: 500, restock: false },
        ],
      }),
    );

    // Brufen: no level, asked twice this month, once before; no stock at all.
    const brufen = await seedProduct(ctx, { name: 'Brufen', reorderLevel: 0 });
    ids.brufen = brufen.id;
    // Calpol: asked for but on the shelf. Disprin: exactly at its level. Entox: not active.
    const calpol = await seedProduct(ctx, { name: 'Calpol', reorderLevel: 0 });
    await seedBatch(ctx, { product: calpol, qty: 5, unitCostBase: 10_000, mrpPerPack: 2 });
    const disprin = await seedProduct(ctx, { name: 'Disprin', reorderLevel: 10 });
    await seedBatch(ctx, { product: disprin, qty: 10, unitCostBase: 10_000, mrpPerPack: 2 });
    await seedProduct(ctx, { name: 'Entox', reorderLevel: 10, isActive: false });
    // Flagyl: half its level; a batch sold out leaves it out of the valuation's batches.
    const flagyl = await seedProduct(ctx, { name: 'Flagyl', reorderLevel: 10 });
    await seedBatch(ctx, { product: flagyl, qty: 5, unitCostBase: 20_001, mrpPerPack: 3 });
    await seedBatch(ctx, { product: flagyl, qty: 0, unitCostBase: 20_001, mrpPerPack: 3 });
    await runSteps(ctx, [
      missed(brufen.id, 1, 3),
      missed(brufen.id, 1, 12),
      missed(brufen.id, 4, 31),
      missed(brufen.id, 4, 2, true),
      missed(calpol.id, 1, 2),
      missed(null, 3, 1),
    ]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('lists what to reorder with its demand, last supplier and buying unit', async () => {
    const rows = await reorderReport(ctx);
    expect(rows.map((r) => [r.name, r.qtyOnHand, r.reorderLevel, r.sold30, r.missed30, r.suggested])).toEqual([
      // Level 0: the missed quantity is the whole suggestion.
      ['Brufen', 0, 0, 0, 2, 2],
      // 50 + (60 − 10) − 20: expired and blocked batches are not on hand.
      ['Amoxil', 20, 50, 50, 0, 80],
      ['Flagyl', 5, 10, 0, 0, 5],
    ]);
    const amox = rows[1]!;
    expect(amox).toMatchObject({ strength: '250mg', manufacturer: 'GSK', baseUnitName: 'Tablet' });
    // Zafar's posted bill is the newest; the draft does not count. Zafar has no phone.
    expect(amox.supplier).toEqual({ id: ids.zafar, name: 'Zafar Traders', phone: null });
    expect(amox.buyUnit).toEqual({ name: 'Box', factor: 30 });
    expect(rows[0]).toMatchObject({ supplier: null, buyUnit: null, manufacturer: '' });
  });

  it('asks for suppliers and units in chunks, ids only as placeholders', async () => {
    const strangers = Array.from({ length: 450 }, (_, i) => `nobody's-${i}`);
    const found = await lastSupplierAndBuyUnit(ctx, [...strangers, amoxil.id, "x' OR 1=1 --"]);
    expect(found.size).toBe(452);
    expect(found.get(amoxil.id)).toEqual({ supplier: { id: ids.zafar, name: 'Zafar Traders', phone: null }, buyUnit: { name: 'Box', factor: 30 } });
    expect(found.get("x' OR 1=1 --")).toEqual({ supplier: null, buyUnit: null });
  });

  it('values all stock with a balance, expired and blocked included', async () => {
    const rows = await stockValuation(ctx);
    expect(rows.map((r) => [r.name, r.qtyOnHand, r.qtyExpired, r.costValue, r.mrpValue])).toEqual([
      // 20 + 30 + 41 tablets at 150 paisa; MRP 20 × 10,000 / 30 + 71 × 333.
      ['Amoxil', 91, 30, 13_650, 30_310],
      ['Calpol', 5, 0, 5, 10],
      ['Disprin', 10, 0, 10, 20],
      // 5 × 20,001 / 10,000 = 10.0005 paisa, rounded once after the sum.
      ['Flagyl', 5, 0, 10, 15],
    ]);
    expect(rows[0]).toMatchObject({ strength: '250mg', manufacturer: 'GSK', baseUnitName: 'Tablet' });
  });

  it("sums each supplier's bills by bill date and money by entry date, with all-time balances", async () => {
    const period = { from: now - 10 * DAY_MS, to: now + DAY_MS };
    const rows = await purchasesBySupplier(ctx, period);
    expect(rows.map((r) => [r.name, r.bills, r.qtyBase, r.bonusBase, r.amount, r.payments, r.returns, r.balance])).toEqual([
      ['Zafar Traders', 1, 30, 0, 9_000, 5_000, 600, 3_400],
      // No bill in the period, but still owed: 2,500 billed less 1,000 paid.
      ['Ali Medicos', 0, 0, 0, 0, 0, 0, 1_500],
    ]);
  });
  it('reads bills, bonus, payments and returns as the purchasing services write them', async () => {
    // A store of its own in the same database, so the bills above stay out of it.
    const c = testContext('store-bought');
    await ensureStoreRows(c);
    const owner = await addUser(c, { username: 'amna', role: 'owner', pin: '1111' });
    const cash = (await activePaymentAccounts(c)).find((a) => a.type === 'cash')!;
    const indus = await seedSupplier(c, { name: 'Indus Distributors' });
    const product = await seedProduct(c, { name: 'Risek', units: [{ name: 'Capsule', factor: 1 }, { name: 'Strip', factor: 14 }] });
    const strip = product.units[1]!.id;
    const expiry = expiryOfMonth(6, 2028);
    const bill = async (invoiceDate: number, batchNo: string, qty: number, bonusQty: number) => {
      const { id } = await createPurchaseDraft(c, owner, { supplierId: indus, invoiceDate });
      await addPurchaseLine(c, owner, id, { productId: product.id, unitId: strip, batchNo, expiry, qty, bonusQty, tradePrice: 10_050, mrp: 12_000 });
      return postPurchase(c, owner, id);
    };
    // One bill dated in the period, one dated before it though entered now.
    await bill(now - 2 * DAY_MS, 'R-1', 3, 1);
    await bill(now - 40 * DAY_MS, 'R-0', 1, 0);
    await paySupplier(c, owner, { supplierId: indus, paymentAccountId: cash.id, amount: 20_000 });
    const [batch] = await c.driver.query('SELECT id FROM batches WHERE store_id = ? AND batch_no = ?', [c.storeId, 'R-1'], 'get').then((r) => r.rows as string[]);
    await createSupplierReturn(c, owner, { supplierId: indus, reason: 'damage', lines: [{ batchId: batch!, qtyBase: 14, amount: 10_050 }] });

    const rows = await purchasesBySupplier(c, { from: now - 10 * DAY_MS, to: now + DAY_MS });
    // 3 strips of 14 and 1 bonus strip; billed 3 × Rs 100.50; owed 4 × 10,050 − 20,000 − 10,050.
    expect(rows).toEqual([
      { supplierId: indus, name: 'Indus Distributors', bills: 1, qtyBase: 42, bonusBase: 14, amount: 30_150, payments: 20_000, returns: 10_050, balance: 10_150 },
    ]);
  });
  it('counts sales and returns as the selling services write them', async () => {
    const c = testContext('store-sold');
    await ensureStoreRows(c);
    const owner = await addUser(c, { username: 'amna', role: 'owner', pin: '1111' });
    const cashier = await addUser(c, { username: 'sara', role: 'cashier', pin: '2222' });
    const cash = (await activePaymentAccounts(c)).find((a) => a.type === 'cash')!.id;
    await openShift(c, cashier, { openingCash: 0 });
    const product = await seedProduct(c, { name: 'Panadol', reorderLevel: 50, units: TABLETS });
    const strip = product.units[1]!;
    await seedBatch(c, { product, packUnit: strip, mrpPerPack: 10_000, qty: 80 });
    const sell = async (strips: number) => {
      const { sale } = await completeSale(
        c,
        cashier,
        { cart: { lines: [{ productId: product.id, unitId: strip.id, qty: strips }], customerId: null }, payments: [{ accountId: cash, amount: strips * 10_000 }], creditAmount: 0 },
        null,
      );
      const { rows } = await c.driver.query('SELECT id FROM sale_lines WHERE sale_id = ?', [sale.id], 'get');
      return { saleId: sale.id, lineId: String((rows as unknown[])[0]) };
    };
    const first = await sell(4);
    const second = await sell(2);
    const giveBack = (sold: { saleId: string; lineId: string }, qtyBase: number, restock: boolean) =>
      processReturn(c, owner, { saleId: sold.saleId, lines: [{ saleLineId: sold.lineId, qtyBase, restock }], refundAccountId: cash, cashierId: cashier.id });
    await giveBack(first, 10, true);
    await giveBack(second, 5, false);

    // 80 − 60 sold + 10 back on the shelf = 30 on hand; 60 − 10 = 50 sold; 50 + 50 − 30 = 70, 3 boxes.
    const [row] = await reorderReport(c);
    expect(row).toMatchObject({ name: 'Panadol', qtyOnHand: 30, sold30: 50, missed30: 0, suggested: 70, buyUnit: { name: 'Box', factor: 30 } });
    expect(orderQuantityText(row!)).toBe('3 Boxes');
  });
});
