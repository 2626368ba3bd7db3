// The query plans of every statement the stock and purchasing reports send, on a small
// generated store (the app never runs ANALYZE, so a plan is the same at any size): the reorder
// window's sales come through the (store, time) index and their lines through the sale index;
// only batches, supplier balances and small tables are read whole.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { periodRange } from '../../backoffice';
import { testClock, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { explainStatements, openPlanStore, scannedTables, type SentStatement, sentStatements } from '../../test_support/query_plans';
import { purchasesBySupplier } from './purchases_by_supplier';
import { reorderReport } from './reorder_report';
import { stockValuation } from './stock_valuation';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const BIG_TABLES = ['sales', 'sale_lines', 'sale_payments', 'stock_movements', 'audit_log', 'fiscal_submissions', 'outbox'];

/** The table a plan's name stands for: the name itself, or the table the statement gave that alias. */
describe('stock and purchasing report query plans', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let sent: SentStatement[] = [];

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 29, { products: 30, batches: 60, movements: 600, sales: 40 }));
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    await stockValuation(watched);
    await reorderReport(watched);
    for (const kind of ['today', 'month', 'lastMonth'] as const) await purchasesBySupplier(watched, periodRange(kind, NOW));
    sent = sentStatements(watched.driver);
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('walks no large table, and reads the reorder window through the time index', async () => {
    const plans = await explainStatements(ctx.driver, sent);
    for (const { sql, plan } of plans) {
      for (const table of scannedTables({ sql, plan })) expect(BIG_TABLES, `${sql}\n${plan}`).not.toContain(table);
    }
    // The reorder window: a lower bound on the sales' time, their lines by sale.
    const sold = plans.find((p) => p.sql.includes('FROM sales s JOIN sale_lines'));
    expect(sold?.plan).toMatch(/SEARCH s USING (COVERING )?INDEX sales_store_created_idx \(store_id=\? AND created_at>\?\)/);
    expect(sold?.plan).toMatch(/SEARCH sl USING COVERING INDEX idx_sale_lines_sale_deleted \(sale_id=\? AND deleted_at=\?\)/);
    // Every period read of purchases and the ledger is a range on its time column.
    const periodReads = plans.filter((p) => /invoice_date >= \?|created_at >= \? AND created_at < \?/.test(p.sql));
    expect(periodReads.length).toBe(9);
    for (const { sql, plan } of periodReads) expect(plan, sql).toMatch(/(invoice_date|created_at)>\? AND \1<\?/);
  });
});
