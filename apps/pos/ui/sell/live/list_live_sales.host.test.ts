// The live sales read against the real program: who may read it, each bill as the screen shows
// it (a line served by two batches, credit, counters named only in a shop with two PCs, a
// bill-only PC), the window and the order, the limit, and a query count that does not grow
// with the bills.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DomainErrorCode, queryStep, sqlStep } from '../../data';
import { devices } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { setLiveSalesViewer } from '../../users';
import { runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedCustomer } from '../../test_support/sale_fixtures';
import { seedBatch, seedProduct, seedStore, seedUser, type SeededProduct } from '../../test_support/seeds';
import { completeSale } from '../complete_sale';
import type { SaleInput } from '../sale_input';
import { LIVE_SALES_LIMIT, listLiveSales } from './list_live_sales';

const rs = (rupees: number) => rupees * 100;
const HOUR = 3_600_000;

describe('listLiveSales against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let sara: SessionUser;
  let cash: string;
  let panadol: SeededProduct;
  let syrup: SeededProduct;

  const addDevice = (id: string, name: string, billOnly = false) =>
    runSteps(ctx, [
      queryStep(ctx.db.insert(devices).values({ id, storeId: ctx.storeId, name, kind: id === 'pc-front' ? 'main' : 'counter', billOnly, createdAt: 1, updatedAt: 1 })),
    ]);
  /** A sale of `qty` tablets of each product at Rs 10, made by Sara at the context's time: cash, or cash and credit. */
  const sell = (products: [SeededProduct, number][], options: { via?: TestContext; customerId?: string; credit?: number } = {}) => {
    const lines = products.map(([product, qty]) => ({ productId: product.id, unitId: product.units[0].id, qty }));
    const credit = options.credit ?? 0;
    const total = products.reduce((sum, [, qty]) => sum + qty * rs(10), 0);
    const input: SaleInput = {
      cart: { lines, customerId: options.customerId ?? null },
      payments: [{ accountId: cash, amount: total - credit }],
      creditAmount: credit,
    };
    return completeSale(options.via ?? ctx, sara, input, null);
  };

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore({ deviceId: 'pc-front' });
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    sara = await seedUser(ctx, { username: 'sara', name: 'Sara', role: 'cashier', pin: '2222' });
    await runSteps(ctx, [sqlStep('UPDATE store SET use_shifts = 0 WHERE store_id = ?', [ctx.storeId], 1)]);
    const { rows } = await ctx.driver.query("SELECT id FROM payment_accounts WHERE type = 'cash'", [], 'get');
    cash = String((rows as unknown[])[0]);
    panadol = await seedProduct(ctx, { name: 'Panadol', strength: '500mg' });
    syrup = await seedProduct(ctx, { name: 'Calpol Syrup' });
    // Two small batches first, so that six tablets take two of them.
    await seedBatch(ctx, { product: panadol, mrpPerPack: rs(10), qty: 4, expiry: Date.UTC(2027, 5, 30) });
    await seedBatch(ctx, { product: panadol, mrpPerPack: rs(10), qty: 1_000, expiry: Date.UTC(2027, 6, 31) });
    await seedBatch(ctx, { product: syrup, mrpPerPack: rs(10), qty: 1_000 });
    await addDevice('pc-front', 'Front desk');
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('refuses a cashier the owner has not listed, and lets him in once listed', async () => {
    const zain = await seedUser(ctx, { username: 'zain', name: 'Zain', role: 'cashier', pin: '3333' });
    const refused = listLiveSales(ctx, zain, { since: 0 });
    await expect(refused).rejects.toMatchObject({ code: DomainErrorCode.FORBIDDEN, message: 'Ask the owner to let you open the live sales screen' });

    await setLiveSalesViewer(ctx, owner, zain.id, true);
    await expect(listLiveSales(ctx, zain, { since: 0 })).resolves.toEqual(expect.any(Array));
  });

  it('builds each bill: one item per cart line, credit, and counters named only once the shop has two PCs', async () => {
    ctx.clockMs.ms = Date.UTC(2026, 11, 15, 5, 0, 0);
    const since = ctx.clockMs.ms;
    const bilal = await seedCustomer(ctx, { name: 'Bilal' });
    const plain = await sell([[panadol, 6]]);
    const { rows: split } = await ctx.driver.query('SELECT qty, qty_base FROM sale_lines WHERE sale_id = ? ORDER BY rowid', [plain.sale.id], 'all');
    expect(split).toEqual([[6, 4], [0, 2]]);
    ctx.clockMs.ms += 60_000;
    const credited = await sell([[syrup, 2], [panadol, 1]], { customerId: bilal, credit: rs(20) });

    const base = { billOnly: false, cashierName: 'Sara', counterName: null, discount: 0 };
    const plainBill = {
      ...base,
      id: plain.sale.id,
      invoiceNo: plain.sale.invoiceNo,
      createdAt: since,
      total: rs(60),
      customerName: null,
      // Stored as two rows, 6 tablets on the first and 0 on the second.
      items: [{ name: 'Panadol 500mg', qtyText: '6 Tablet', amount: rs(60) }],
      payments: [{ name: 'Cash', amount: rs(60) }],
      credit: 0,
    };
    const creditBill = {
      ...base,
      id: credited.sale.id,
      invoiceNo: credited.sale.invoiceNo,
      createdAt: since + 60_000,
      total: rs(30),
      customerName: 'Bilal',
      items: [
        { name: 'Calpol Syrup', qtyText: '2 Tablet', amount: rs(20) },
        { name: 'Panadol 500mg', qtyText: '1 Tablet', amount: rs(10) },
      ],
      payments: [{ name: 'Cash', amount: rs(10) }],
      credit: rs(20),
    };
    const window = { since, until: since + HOUR };
    expect(await listLiveSales(ctx, owner, window)).toEqual([creditBill, plainBill]);

    // A second PC, bill-only: now every bill with a PC carries its name.
    await addDevice('pc-bill', 'Counter 2', true);
    ctx.clockMs.ms += 60_000;
    const billOnly = await sell([[syrup, 1]], { via: testContext(ctx.storeId, { clock: ctx.clockMs, deviceId: 'pc-bill' }) });
    const [first, ...rest] = await listLiveSales(ctx, owner, window);
    expect(first).toMatchObject({ id: billOnly.sale.id, counterName: 'Counter 2', billOnly: true });
    expect(rest).toEqual([
      { ...creditBill, counterName: 'Front desk' },
      { ...plainBill, counterName: 'Front desk' },
    ]);
  });

  it('answers the window newest first, ties by id', async () => {
    ctx.clockMs.ms = Date.UTC(2026, 11, 16, 5, 0, 0);
    const start = ctx.clockMs.ms;
    const made: string[] = [];
    for (const offset of [0, 1_000, 1_000, 2_000]) {
      ctx.clockMs.ms = start + offset;
      made.push((await sell([[syrup, 1]])).sale.id);
    }
    const ids = (await listLiveSales(ctx, owner, { since: start + 1_000, until: start + 2_000 })).map((s) => s.id);
    expect(ids).toEqual([made[2], made[1]]);
    const open = (await listLiveSales(ctx, owner, { since: start + 1_000 })).map((s) => s.id);
    expect(open).toEqual([made[3], made[2], made[1]]);
  });

  it('holds the limit between 1 and 50 and reads the same number of queries for one bill as for fifty', async () => {
    ctx.clockMs.ms = Date.UTC(2026, 11, 17, 5, 0, 0);
    const since = ctx.clockMs.ms;
    for (let i = 0; i < LIVE_SALES_LIMIT + 1; i++) {
      ctx.clockMs.ms = since + i * 1_000;
      await sell([[panadol, 1], [syrup, 1]]);
    }
    const counted = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: {} });
    const cases: [number | undefined, number][] = [[0, 1], [500, 50], [undefined, 50], [7.9, 7]];
    const seen: [number | undefined, number, number][] = [];
    for (const [limit, _want] of cases) {
      counted.driver.clear();
      const bills = await listLiveSales(counted, owner, { since, limit });
      seen.push([limit, bills.length, counted.driver.counts.query]);
    }
    // The bills, then their lines, payments and the store's PCs: four queries however many bills.
    expect(seen).toEqual(cases.map(([limit, want]) => [limit, want, 4]));
  });
});
