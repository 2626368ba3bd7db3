// The query plans of every statement the cash book sends, reads and writes, on a small generated
// store (the app never runs ANALYZE, so a plan is the same at any size): the book's sales come
// through the (store, time) index and their payments through the sale index, both covering (no
// sale or payment row is read), and nothing walks a whole table of documents.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { addUser, testClock, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedPaymentAccount } from '../../test_support/seeds';
import { explainStatements, openPlanStore, scannedTables, type SentStatement, sentStatements } from '../../test_support/query_plans';
import { activePaymentAccounts } from '../payment-accounts/payment_accounts';
import { periodRange } from '../periods/period';
import { cashBookDays, cashBookEntries, cashBookSummary } from './cash_book_reads';
import { countCash, moveCash, recordOwnerCash, setCashOpening } from './cash_book_writes';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const BIG_TABLES = ['sales', 'sale_payments', 'stock_movements', 'audit_log'];

describe('cash book query plans', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  const sent: SentStatement[] = [];

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 28, { products: 30, batches: 60, movements: 600, sales: 40 }));
    await ctx.driver.batch([{ sql: 'UPDATE store SET use_shifts = 0 WHERE store_id = ?', params: [ctx.storeId], expectChanges: 1 }]);
    const owner = await addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    const bank = await seedPaymentAccount(ctx, { name: 'Meezan Bank', type: 'bank' });
    const cash = (await activePaymentAccounts(ctx)).find((a) => a.type === 'cash')!;
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });

    await setCashOpening(watched, owner, { balances: [{ accountId: cash.id, counted: 10_000 }, { accountId: bank, counted: 50_000 }] });
    await recordOwnerCash(watched, owner, { type: 'owner_in', accountId: cash.id, amount: 1_000 });
    await moveCash(watched, owner, { fromAccountId: cash.id, toAccountId: bank, amount: 2_000 });
    await countCash(watched, owner, { accountId: cash.id, counted: 9_000 });
    const week = periodRange('week', NOW);
    await Promise.all([cashBookSummary(watched), cashBookDays(watched, week), cashBookDays(watched, week, bank), cashBookEntries(watched, week)]);
    sent.push(...sentStatements(watched.driver));
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it("walks no table of documents, and reads the book's sales through their indexes", async () => {
    const plans = await explainStatements(ctx.driver, sent);
    for (const { sql, plan } of plans) {
      for (const table of BIG_TABLES) expect(scannedTables({ sql, plan }), `${sql}\n${plan}`).not.toContain(table);
    }
    // The balances of the summary and of the count, and the two day reads.
    const book = plans.filter((p) => p.sql.includes('FROM sales JOIN sale_payments'));
    expect(book.length).toBe(4);
    for (const { sql, plan } of book) {
      expect(plan, sql).toMatch(/SEARCH sales USING COVERING INDEX idx_sales_store_created_deleted \(store_id=\? AND created_at>\?/);
      expect(plan, sql).toMatch(/SEARCH sale_payments USING COVERING INDEX idx_sale_payments_sale_deleted \(sale_id=\? AND deleted_at=\?/);
    }
  });
});
