// The query plans of every statement the sales and profit reports send, for each kind of
// period, on a small generated store (the app never runs ANALYZE, so a plan is the same at any
// size): the documents come through their (store, time) indexes with both ends of the period,
// their lines and payments through the document's key, the sales, lines and payments from
// indexes that cover what the reports read of them, and no large table is walked whole.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { SqlValue } from '../../data';
import { PERIOD_KINDS, periodRange } from '../../backoffice';
import { testClock, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { explainStatements, openPlanStore, scannedTables } from '../../test_support/query_plans';
import { collectionsByAccount } from './collections_by_account';
import { dashboardSummary, openCashByCounter } from './dashboard_summary';
import { invoicesOfProduct, productSalesReport } from './product_sales';
import { profitAndLossByMonth } from './profit_and_loss';
import { salesByCategory, salesByCompany, salesBySalt } from './sales_rollups';
import { salesByCashier, salesByCounter, salesByDay } from './sales_by';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const BIG_TABLES = ['sales', 'sale_lines', 'sale_payments', 'stock_movements', 'audit_log', 'fiscal_submissions', 'outbox'];

describe('sales report query plans', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  const sent = new Map<string, SqlValue[]>();

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 29, { products: 30, batches: 60, movements: 600, sales: 60 }));
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    const [[productId]] = (await ctx.driver.query('SELECT product_id FROM sale_lines LIMIT 1', [], 'all')).rows as unknown[][];
    const year = { from: new Date(2026, 0, 1).getTime(), to: periodRange('today', NOW).to };
    for (const period of [...PERIOD_KINDS.map((kind) => periodRange(kind, NOW)), year]) {
      await productSalesReport(watched, period, { manufacturerId: 'm', categoryId: 'c', genericId: 'g', cashierId: 'u' });
      await Promise.all([salesByCompany(watched, period), salesByCategory(watched, period), salesBySalt(watched, period)]);
      await Promise.all([salesByDay(watched, period), salesByCashier(watched, period), salesByCounter(watched, period), collectionsByAccount(watched, period)]);
      await profitAndLossByMonth(watched, period);
      await dashboardSummary(watched, period, 90, async () => []);
      await invoicesOfProduct(watched, period, String(productId));
    }
    await openCashByCounter(watched);
    // Each distinct statement once, with the values of its first sending.
    for (const call of watched.driver.calls) if (call.kind === 'query' && !sent.has(call.sql)) sent.set(call.sql, call.params);
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('walks no large table, and reaches sales and movements by a range on their stored time', async () => {
    const plans = await explainStatements(ctx.driver, [...sent].map(([sql, params]) => ({ sql, params })));
    expect(plans.length).toBeGreaterThan(10);
    for (const { sql, plan } of plans) {
      expect(scannedTables({ sql, plan }).filter((table) => BIG_TABLES.includes(table)), `${sql}\n${plan}`).toEqual([]);
      if (/FROM sales s\b/.test(sql)) {
        expect(plan, sql).toMatch(/SEARCH s USING (COVERING )?INDEX idx_sales_store_created_deleted \(store_id=\? AND created_at>\? AND created_at<\?\)/);
        // Only the counter's id is not in the index: every other read of the sales reads no sale row.
        if (!/s\.device_id/.test(sql)) expect(plan, sql).toContain('SEARCH s USING COVERING INDEX idx_sales_store_created_deleted');
      }
      if (/FROM stock_movements m\b/.test(sql)) {
        expect(plan, sql).toMatch(/SEARCH m USING COVERING INDEX idx_stock_movements_store_type_created \(store_id=\? AND type=\? AND created_at>\? AND created_at<\?\)/);
      }
      if (/FROM sale_lines sl CROSS JOIN/.test(sql)) {
        expect(plan, sql).toMatch(/SEARCH sl USING INDEX idx_sale_lines_store_product \(store_id=\? AND product_id=\?\)/);
      }
      // Products read after the sums are looked up by their ids, however many there are.
      if (/FROM products p LEFT JOIN/.test(sql)) expect(plan, sql).toMatch(/SEARCH p USING INDEX sqlite_autoindex_products_1 \(id=\?\)/);
      for (const line of plan.split('\n').filter((l) => /^SEARCH (sl|sp) /.test(l))) {
        expect(line, sql).toMatch(/USING (COVERING )?INDEX (idx_sale_lines_sale_deleted \(sale_id=\? AND deleted_at=\?\)|idx_sale_payments_sale_deleted \(sale_id=\? AND deleted_at=\?|sqlite_autoindex_sale_lines_1 \(id=\?\)|idx_sale_lines_store_product)/);
      }
    }
  });
});
