// The query plans of every statement the inventory list and the expiry screen send, on a small
// generated store (the app never runs ANALYZE, so a plan is the same at any size): products are
// read in name order through their (store, name) index, a product's batches through a product
// index, balances by key, and no table of batches, movements or bill and sale lines is walked.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { addUser, testClock, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { explainStatements, openPlanStore, scannedTables, type SentStatement, sentStatements } from '../test_support/query_plans';
import { countInventory, expiryReport, listCategories, listInventory, listManufacturers, listRacks, setBatchStatus, writeOffBatch } from '../stock';
import { exportInventory } from './list/inventory_export';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const NEVER_SCANNED = ['batches', 'stock_movements', 'sale_lines', 'purchase_lines'];

describe('inventory and expiry query plans', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let sent: SentStatement[] = [];

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 30, { products: 40, batches: 90, movements: 600, sales: 40 }));
    const owner = await addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });

    const [first] = await listInventory(ctx, { limit: 1 });
    const [maker] = await listManufacturers(watched);
    const [category] = await listCategories(watched);
    await listRacks(watched);
    for (const stockFilter of ['all', 'low', 'out', 'expiring'] as const) {
      await listInventory(watched, { stockFilter, limit: 50 });
      await countInventory(watched, { stockFilter, expiryAlertDays: 90 });
    }
    const narrowed = { manufacturerId: maker?.id, categoryId: category?.id, rack: 'A1', includeInactive: true };
    await listInventory(watched, narrowed);
    await countInventory(watched, narrowed);
    // A word as typed, then one that only its typo matches find.
    const word = first!.name.split(' ')[0]!;
    await listInventory(watched, { search: word });
    await countInventory(watched, { search: `${word.slice(0, 3)}x${word.slice(4)}` });
    await listInventory(watched, { search: `${word.slice(0, 3)}x${word.slice(4)}` });
    await exportInventory(watched, { stockFilter: 'low' });

    const report = await expiryReport(watched, { withinDays: 180 });
    const target = report.find((row) => row.qtyOnHand > 0);
    if (target !== undefined) {
      await setBatchStatus(watched, owner, target.batchId, 'blocked', 'Expiry screen');
      await writeOffBatch(watched, owner, target.batchId, { reason: 'Expired' });
    }
    sent = sentStatements(watched.driver);
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('walks no table of batches, movements or lines, and reads products in name order by index', async () => {
    const plans = await explainStatements(ctx.driver, sent);
    expect(plans.length).toBeGreaterThan(20);
    for (const { sql, plan } of plans) {
      const scanned = scannedTables({ sql, plan });
      for (const table of [...NEVER_SCANNED, 'batch_balances']) expect(scanned, `${sql}\n${plan}`).not.toContain(table);
    }
    const listings = plans.filter((p) => /order by "products"\."name"/.test(p.sql));
    expect(listings.length).toBeGreaterThanOrEqual(8);
    for (const { sql, plan } of listings) expect(plan, sql).toMatch(/USING INDEX idx_products_store_name/);
    const inUse = plans.filter((p) => p.sql.includes('exists (select 1 from "sale_lines"'));
    expect(inUse.length).toBeGreaterThanOrEqual(4);
    for (const { sql, plan } of inUse) {
      for (const table of ['stock_movements', 'sale_lines', 'purchase_lines']) expect(plan, sql).toMatch(new RegExp(`SEARCH ${table} USING COVERING INDEX idx_${table}_store_product`));
    }
    // The per-product stock figures of the list and its counts.
    const figures = plans.filter((p) => p.sql.includes('"batches"."product_id" = "products"."id"'));
    expect(figures.length).toBeGreaterThanOrEqual(8);
    for (const { sql, plan } of figures) {
      expect(plan, sql).toMatch(/SEARCH batches USING (COVERING )?INDEX (idx_batches_store_product|batches_product_idx)/);
      expect(plan, sql).toMatch(/SEARCH batch_balances USING (INTEGER )?PRIMARY KEY|SEARCH batch_balances USING (COVERING )?INDEX (sqlite_autoindex_batch_balances_1|idx_batch_balances_batch_qty)/);
    }
  });
});
