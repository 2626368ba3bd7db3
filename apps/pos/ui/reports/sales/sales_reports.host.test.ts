// The sales and profit figures against the real program, on one small store whose documents
// were all written by the selling, returns, purchasing, stock and expense services, so every
// row has the shape those services really leave.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import {
  activePaymentAccounts,
  addPurchaseLine,
  createPurchaseDraft,
  listExpenseCategories,
  postPurchase,
  recordExpense,
  seedExpenseCategories,
} from '../../backoffice';
import { completeSale, openShift, processReturn } from '../../sell';
import { adjustStock, expiryOfMonth, writeOffBatch } from '../../stock';
import { seedGenerics, seedManufacturer, seedSalts } from '../../test_support/catalogue_seeds';
import { rowsOf, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedCustomer } from '../../test_support/sale_fixtures';
import { seedBatch, seedProduct, seedStore, seedSupplier, seedUser, type SeededProduct } from '../../test_support/seeds';
import { collectionsByAccount } from './collections_by_account';
import { dashboardSummary, openCashByCounter, type LowStockRow } from './dashboard_summary';
import { invoicesOfProduct, productSalesReport } from './product_sales';
import { profitAndLoss, profitAndLossByMonth } from './profit_and_loss';
import { salesByCompany, salesBySalt } from './sales_rollups';
import { salesByCashier, salesByCounter, salesByDay } from './sales_by';
import { handAdjustmentsAtCost, writeoffsAtCost } from './stock_losses';

const rs = (rupees: number) => rupees * 100;
const DAY_MS = 86_400_000;
const at = (month: number, day: number, hour = 12, minute = 0) => new Date(2026, month - 1, day, hour, minute).getTime();
const days = (month: number, day: number, count: number) => ({ from: at(month, day, 0), to: at(month, day, 0) + count * DAY_MS });

describe('sales and profit reports against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let sara: SessionUser;
  let hina: SessionUser;
  let ali: SessionUser;
  let cash: string;
  let panadol: SeededProduct;
  let brufen: SeededProduct;
  let kamran: string;
  let zentra: string;
  const main = days(12, 10, 2);

  const lineOf = async (saleId: string) => String((await rowsOf(ctx, 'SELECT id FROM sale_lines WHERE sale_id = ?', [saleId]))[0][0]);
  const setClock = (ms: number) => {
    ctx.clockMs.ms = ms;
  };

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    setClock(at(12, 9, 9));
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    sara = await seedUser(ctx, { username: 'sara', name: 'Sara', role: 'cashier', pin: '2222' });
    hina = await seedUser(ctx, { username: 'hina', name: 'Hina', role: 'cashier', pin: '3333' });
    ali = await seedUser(ctx, { username: 'ali', name: 'Ali', role: 'cashier', pin: '4444' });
    cash = (await activePaymentAccounts(ctx)).find((a) => a.type === 'cash')!.id;
    kamran = await seedCustomer(ctx, { name: 'Kamran', creditLimit: rs(5_000) });
    zentra = await seedManufacturer(ctx, 'Zentra Pharma');
    panadol = await seedProduct(ctx, { name: 'Panadol', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    brufen = await seedProduct(ctx, { name: 'Brufen', manufacturerId: zentra, units: [{ name: 'Tablet', factor: 1 }] });
    const [paracetamol, ibuprofen] = await seedGenerics(ctx, ['Paracetamol', 'Ibuprofen']);
    await seedSalts(ctx, panadol.id, [{ genericId: paracetamol }]);
    await seedSalts(ctx, brufen.id, [{ genericId: ibuprofen }, { genericId: paracetamol }]);
    // A strip of Panadol costs Rs 320 and sells for Rs 500.
    await seedBatch(ctx, { product: panadol, packUnit: panadol.units[1], mrpPerPack: rs(500), unitCostBase: rs(32) * 10_000, qty: 1_000 });
    // Brufen arrives on a posted bill: Rs 60 a tablet, sold at Rs 100.
    const supplierId = await seedSupplier(ctx, { name: 'Indus Distributors' });
    const bill = (await createPurchaseDraft(ctx, owner, { supplierId, invoiceDate: ctx.clock.now() })).id;
    await addPurchaseLine(ctx, owner, bill, {
      productId: brufen.id,
      unitId: brufen.units[0].id,
      batchNo: 'BR-1',
      expiry: expiryOfMonth(12, 2028),
      qty: 100,
      tradePrice: rs(60),
      mrp: rs(100),
    });
    await postPurchase(ctx, owner, bill);
    await openShift(ctx, sara, { openingCash: rs(2_000) });
    await openShift(ctx, hina, { openingCash: 0 });

    // Day 1: a strip of Panadol for cash, two Brufen on Kamran's account.
    setClock(at(12, 10, 11));
    const strip = await completeSale(ctx, sara, { cart: { lines: [{ productId: panadol.id, unitId: panadol.units[1].id, qty: 1 }], customerId: null }, payments: [{ accountId: cash, amount: rs(500) }], creditAmount: 0 }, null);
    const onAccount = await completeSale(ctx, sara, { cart: { lines: [{ productId: brufen.id, unitId: brufen.units[0].id, qty: 2 }], customerId: kamran }, payments: [], creditAmount: rs(200) }, null);

    // Day 2: the strip comes back whole onto the shelf, refunded in cash by Hina; one Brufen
    // comes back damaged, credited to Kamran; stock is counted and written off; rent is paid.
    setClock(at(12, 11, 15));
    await processReturn(ctx, owner, { saleId: strip.sale.id, lines: [{ saleLineId: await lineOf(strip.sale.id), qtyBase: 10 }], refundAccountId: cash, cashierId: hina.id });
    await processReturn(ctx, owner, { saleId: onAccount.sale.id, lines: [{ saleLineId: await lineOf(onAccount.sale.id), qtyBase: 1, restock: false }], refundAccountId: null, cashierId: hina.id });
    // 10 tablets at 1.5 paisa found (−15), 4 at 1.5 paisa missing (+6).
    const cheap = await seedBatch(ctx, { product: panadol, unitCostBase: 15_000, qty: 20 });
    await adjustStock(ctx, owner, { batchId: cheap.id, qtyBase: 10, reason: 'Found in the back' });
    await adjustStock(ctx, owner, { batchId: cheap.id, qtyBase: -4, reason: 'Missing at count' });
    const worn = await seedBatch(ctx, { product: panadol, unitCostBase: rs(2) * 10_000, qty: 20 });
    await writeOffBatch(ctx, owner, worn.id, { qtyBase: 5, reason: 'Boxes wet' });
    await seedExpenseCategories(ctx);
    const rent = (await listExpenseCategories(ctx)).find((c) => c.name === 'Rent')!.id;
    await recordExpense(ctx, owner, { expenseDate: at(12, 11), categoryId: rent, amount: rs(1_000), paymentAccountId: cash });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('shows a sale returned in full the next day as profit on its day and the same loss on the next', async () => {
    const panadolOn = async (period: { from: number; to: number }) => (await productSalesReport(ctx, period)).find((r) => r.productId === panadol.id);
    expect(await panadolOn(days(12, 10, 1))).toMatchObject({ qtySold: 10, grossSales: rs(500), returns: 0, netSales: rs(500), cost: rs(320), profit: rs(180), marginPct: 36, invoices: 1 });
    expect(await panadolOn(days(12, 11, 1))).toMatchObject({ qtySold: 0, qtyReturned: 10, grossSales: 0, returns: rs(500), netSales: -rs(500), cost: -rs(320), profit: -rs(180), invoices: 0 });
  });

  it('lowers net sales but not cost for a return kept off the shelf, and rolls products up by company and salt', async () => {
    const rows = await productSalesReport(ctx, main);
    expect(rows.map((r) => [r.name, r.manufacturer, r.baseUnitName, r.qtySold, r.qtyReturned, r.netSales, r.cost, r.profit])).toEqual([
      ['Brufen', 'Zentra Pharma', 'Tablet', 2, 1, rs(100), rs(120), -rs(20)],
      ['Panadol', '', 'Tablet', 10, 10, 0, 0, 0],
    ]);
    expect(await productSalesReport(ctx, main, { manufacturerId: zentra })).toHaveLength(1);
    expect(await productSalesReport(ctx, main, { cashierId: sara.id })).toMatchObject([{ name: 'Panadol', returns: 0, netSales: rs(500) }, { name: 'Brufen', returns: 0, netSales: rs(200) }]);
    expect((await salesByCompany(ctx, main)).map((g) => [g.key, g.label, g.netSales, g.products])).toEqual([
      [zentra, 'Zentra Pharma', rs(100), 1],
      ['', 'No company', 0, 1],
    ]);
    // Brufen counts under both its salts; Paracetamol holds both products.
    expect((await salesBySalt(ctx, main)).map((g) => [g.label, g.netSales, g.products])).toEqual([
      ['Ibuprofen', rs(100), 1],
      ['Paracetamol', rs(100), 2],
    ]);
  });

  it('splits the days, cashiers and accounts, credit last with its refund', async () => {
    expect(await salesByDay(ctx, main)).toEqual([
      { day: '2026-12-10', invoices: 2, grossSales: rs(700), discount: 0, returns: 0, netSales: rs(700), profit: rs(260) },
      { day: '2026-12-11', invoices: 0, grossSales: 0, discount: 0, returns: rs(600), netSales: -rs(600), profit: -rs(280) },
    ]);
    expect(await salesByCashier(ctx, main)).toEqual([
      { userId: sara.id, name: 'Sara', invoices: 2, netSales: rs(700), discount: 0, returns: 0 },
      { userId: hina.id, name: 'Hina', invoices: 0, netSales: -rs(600), discount: 0, returns: rs(600) },
    ]);
    expect(await collectionsByAccount(ctx, main)).toEqual([
      { accountId: cash, name: 'Cash', sales: rs(500), collections: 0, refunds: rs(500), expenses: rs(1_000), supplierPayments: 0, net: -rs(1_000) },
      { accountId: null, name: 'On account (credit)', sales: rs(200), collections: 0, refunds: rs(100), expenses: 0, supplierPayments: 0, net: rs(100) },
    ]);
  });

  it('prices write-offs without the damage a return booked, hand adjustments as removed less added, and the statement', async () => {
    expect(await writeoffsAtCost(ctx, main)).toBe(rs(10));
    expect(await handAdjustmentsAtCost(ctx, main)).toBe(-9);
    const statement = await profitAndLoss(ctx, main);
    expect(statement).toEqual({
      netSales: rs(100),
      cost: rs(120),
      grossProfit: -rs(20),
      grossMarginPct: -20,
      writeoffs: rs(10),
      stockAdjustments: -9,
      expensesByCategory: [{ categoryName: 'Rent', total: rs(1_000) }],
      expenses: rs(1_000),
      netProfit: -rs(20) - rs(10) + 9 - rs(1_000),
      netMarginPct: -1029.91,
    });
    // Two days make no months; 45 days over two months make two.
    expect((await profitAndLossByMonth(ctx, main)).months).toEqual([]);
    const long = await profitAndLossByMonth(ctx, days(11, 10, 45));
    expect(long.months.map((m) => [m.month, m.netSales])).toEqual([['2026-11', 0], ['2026-12', rs(100)]]);
    expect(long.totals).toEqual(statement);
  });

  it('lists the invoices of one product newest first with its quantity and amount', async () => {
    expect((await invoicesOfProduct(ctx, main, brufen.id)).map((i) => [i.cashierName, i.customerName, i.qtyBase, i.amount])).toEqual([['Sara', 'Kamran', 2, rs(200)]]);
    expect(await invoicesOfProduct(ctx, days(12, 11, 1), brufen.id)).toEqual([]);
  });

  it('puts a sale at 23:59 and one at 00:01 on their own days, and names the counter each came from', async () => {
    const counter = testContext(ctx.storeId, { clock: ctx.clockMs, deviceId: 'pc-a' });
    const now = ctx.clock.now();
    await runSteps(ctx, [sqlStep("INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES ('pc-a', ?, 'Counter 2', 'counter', ?, ?)", [ctx.storeId, now, now], 1)]);
    await openShift(counter, ali, { openingCash: rs(1_000) });
    const tablets = (qty: number) => ({ cart: { lines: [{ productId: panadol.id, unitId: panadol.units[0].id, qty }], customerId: null }, payments: [{ accountId: cash, amount: rs(50 * qty) }], creditAmount: 0 });
    setClock(at(12, 20, 23, 59));
    await completeSale(counter, ali, tablets(1), null);
    setClock(at(12, 21, 0, 1));
    await completeSale(ctx, sara, tablets(2), null);
    const nights = days(12, 20, 2);
    expect((await salesByDay(ctx, nights)).map((d) => [d.day, d.invoices, d.netSales])).toEqual([
      ['2026-12-20', 1, rs(50)],
      ['2026-12-21', 1, rs(100)],
    ]);
    expect((await salesByCounter(ctx, nights)).map((c) => [c.deviceId, c.name, c.invoices, c.netSales])).toEqual([
      [null, 'Before counters', 1, rs(100)],
      ['pc-a', 'Counter 2', 1, rs(50)],
    ]);
    // Sara's drawer: Rs 2,000 + Rs 500 − Rs 500 + Rs 100; Hina's holds nothing; Ali's Rs 1,000 + Rs 50.
    expect(await openCashByCounter(ctx)).toEqual([
      { deviceId: null, name: 'Before counters', expectedCash: rs(2_100), openShifts: 2 },
      { deviceId: 'pc-a', name: 'Counter 2', expectedCash: rs(1_050), openShifts: 1 },
    ]);
  });

  it('counts payments and expenses only against accounts that exist, and money paid to suppliers', async () => {
    const day = at(12, 25, 10);
    const supplierId = await seedSupplier(ctx, { name: 'Karachi Medical Store' });
    const paid = (table: string, id: string, party: string, account: string, amount: number) =>
      table === 'customer_payments'
        ? sqlStep('INSERT INTO customer_payments (id, store_id, customer_id, payment_account_id, amount, user_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [id, ctx.storeId, party, account, amount, sara.id, day, day], 1)
        : sqlStep('INSERT INTO supplier_payments (id, store_id, supplier_id, payment_account_id, amount, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [id, ctx.storeId, party, account, amount, day, day], 1);
    await runSteps(ctx, [
      paid('customer_payments', 'cp-1', kamran, cash, rs(300)),
      paid('customer_payments', 'cp-2', kamran, 'account-removed-long-ago', rs(999)),
      paid('supplier_payments', 'sp-1', supplierId, cash, rs(2_000)),
      paid('supplier_payments', 'sp-2', supplierId, 'account-removed-long-ago', rs(999)),
    ]);
    expect(await collectionsByAccount(ctx, days(12, 25, 1))).toEqual([
      { accountId: cash, name: 'Cash', sales: 0, collections: rs(300), refunds: 0, expenses: 0, supplierPayments: rs(2_000), net: -rs(1_700) },
    ]);
  });

  it('sums the dashboard over the days and counts batches expired or expiring within the window', async () => {
    const now = ctx.clock.now();
    await seedBatch(ctx, { product: brufen, expiry: now - 5 * DAY_MS, qty: 3 });
    await seedBatch(ctx, { product: brufen, expiry: now + 100 * DAY_MS, qty: 3 });
    await seedBatch(ctx, { product: brufen, expiry: now + 30 * DAY_MS, qty: 0 });
    const low: LowStockRow[] = Array.from({ length: 10 }, (_, i) => ({ productId: `p${i}`, name: `P${i}`, strength: '', baseUnitName: 'Tablet', qtyOnHand: i, reorderLevel: 20, buyUnit: null }));
    const summary = await dashboardSummary(ctx, main, 90, async () => low);
    expect(summary).toMatchObject({
      invoices: 2,
      grossSales: rs(700),
      returns: rs(600),
      netSales: rs(100),
      profit: -rs(20),
      marginPct: -20,
      expenses: rs(1_000),
      netProfit: -rs(20) - (rs(10) - 9) - rs(1_000),
      creditSales: rs(200),
      expiryAlerts: 1,
    });
    expect(summary.topItems.map((r) => r.name)).toEqual(['Brufen', 'Panadol']);
    expect(summary.lowStock.map((r) => r.name)).toEqual(['P0', 'P1', 'P2', 'P3', 'P4', 'P5', 'P6', 'P7']);
    expect((await dashboardSummary(ctx, main, 120, async () => [])).expiryAlerts).toBe(2);
  });
});
