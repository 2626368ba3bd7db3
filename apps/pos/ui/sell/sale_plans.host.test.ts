// The query plans of every statement one sale sends, on a small generated store (the app never
// runs ANALYZE, so a plan is the same at any size): a product searched by name, the quotes the
// screen asks for as the cart grows, then the saved sale with its checks and its plan. A cart of
// a dozen products is read by primary key, never through the (store, name) index that would
// visit every product of the store, and no table of batches, movements or sale lines is walked.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../data';
import { addUser, rowsOf, runSteps, testClock, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { explainStatements, openPlanStore, scannedTables, type SentStatement, sentStatements } from '../test_support/query_plans';
import { completeSale } from './complete_sale';
import { quoteCart } from './quote_cart';
import { searchSellable } from './sellable/search_sellable';
import { sellableProducts } from './sellable/sellable_products';
import { openShift } from './shifts/open_shift';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const NEVER_SCANNED = ['products', 'batches', 'batch_balances', 'stock_movements', 'sale_lines', 'product_units'];

describe('sale query plans', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let sent: SentStatement[] = [];

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 36, { products: 80, batches: 240, movements: 600, sales: 40 }));
    const cashier = await addUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    await openShift(ctx, cashier, { openingCash: 0 });
    // Whole-rupee totals, so that cash pays the bill exactly.
    await runSteps(ctx, [sqlStep('UPDATE store SET round_totals = 1 WHERE id = ?', [ctx.storeId], 1)]);
    const cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash' AND is_active = 1 LIMIT 1"))[0]![0]);

    // A dozen products, one of their smallest units each in stock.
    const candidates = (await rowsOf(ctx, 'SELECT DISTINCT product_id FROM batches ORDER BY product_id')).map((row) => String(row[0]));
    const stocked = (await sellableProducts(ctx, candidates)).filter((p) => p.units.length > 0 && p.qtyOnHand >= p.units[p.units.length - 1]!.factor * 2);
    expect(stocked.length).toBeGreaterThanOrEqual(12);
    const lines = stocked.slice(0, 12).map((p) => ({ productId: p.productId, unitId: p.units[p.units.length - 1]!.id, qty: 1 }));

    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    expect((await searchSellable(watched, stocked[0]!.name)).map((p) => p.productId)).toContain(stocked[0]!.productId);
    await quoteCart(watched, { lines: lines.slice(0, 1) });
    const quote = await quoteCart(watched, { lines });
    expect(quote.ok).toBe(true);
    const { sale } = await completeSale(watched, cashier, { cart: { lines }, payments: [{ accountId: cash, amount: quote.total }] }, null);
    expect(sale.total).toBe(quote.total);
    sent = sentStatements(watched.driver);
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('reads products by primary key and walks no table of products, batches, movements or lines', async () => {
    const plans = await explainStatements(ctx.driver, sent);
    expect(plans.length).toBeGreaterThan(20);
    for (const { sql, plan } of plans) {
      // A typed word may sit anywhere in a name, so the name search alone reads every product.
      const nameSearch = sql.includes('"products"."name" like ?');
      const scanned = scannedTables({ sql, plan });
      for (const table of NEVER_SCANNED) if (!(nameSearch && table === 'products')) expect(scanned, `${sql}\n${plan}`).not.toContain(table);
      // A SEARCH through the (store, name) index on the store alone visits every product too.
      expect(plan, sql).not.toMatch(/USING (COVERING )?INDEX idx_products_store_name \(store_id=\?\)/);
      expect(plan, sql).not.toMatch(/USING (COVERING )?INDEX idx_batches_store_expiry \(store_id=\?\)/);
    }
    // The products of the search's results and of each quote.
    const productReads = plans.filter((p) => /^select .* from "products"/.test(p.sql) && p.sql.includes('"products"."id" in (?'));
    expect(productReads.length).toBeGreaterThanOrEqual(4);
    for (const { sql, plan } of productReads) expect(plan, sql).toMatch(/SEARCH products USING INDEX sqlite_autoindex_products_1 \(id=\?\)|SEARCH products USING INTEGER PRIMARY KEY/);
  });
});
