// The query plans of every statement the expenses services send, on a small generated store
// (the app never runs ANALYZE, so a plan is the same at any size): expenses of a period are
// found through their (store, date) index, and nothing walks a whole table of documents.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { addUser, testClock, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { explainStatements, openPlanStore, scannedTables, type SentStatement, sentStatements } from '../../test_support/query_plans';
import { activePaymentAccounts } from '../payment-accounts/payment_accounts';
import { periodRange } from '../periods/period';
import { addExpenseCategory, listExpenseCategories, removeExpenseCategory, seedExpenseCategories } from './expense_categories';
import { localNoon } from './expense_input';
import { countExpenses, expenseSummary, exportExpenses, listExpenses } from './expense_reads';
import { cancelExpense, recordExpense } from './expense_writes';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const BIG_TABLES = ['sales', 'sale_payments', 'stock_movements', 'audit_log'];

describe('expenses query plans', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  const sent: SentStatement[] = [];

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 28, { products: 30, batches: 60, movements: 600, sales: 40 }));
    const owner = await addUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    const cash = (await activePaymentAccounts(ctx)).find((a) => a.type === 'cash')!;

    await seedExpenseCategories(watched);
    const [first] = await listExpenseCategories(watched);
    const added = await addExpenseCategory(watched, owner, { name: 'Stationery' });
    const expense = await recordExpense(watched, owner, { expenseDate: localNoon(2026, 12, 14), categoryId: first!.id, amount: 5_000, paymentAccountId: cash.id });
    await cancelExpense(watched, owner, expense.id, { reason: 'typo' });
    await removeExpenseCategory(watched, owner, added.id);
    for (const kind of ['today', 'lastMonth'] as const) {
      const period = periodRange(kind, NOW);
      const filter = { ...period, categoryId: first!.id, includeCancelled: true };
      await Promise.all([listExpenses(watched, period), listExpenses(watched, filter), countExpenses(watched, filter), expenseSummary(watched, period), exportExpenses(watched, period)]);
    }
    sent.push(...sentStatements(watched.driver));
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('walks no table of documents, and finds a period through the date index', async () => {
    const plans = await explainStatements(ctx.driver, sent);
    for (const { sql, plan } of plans) {
      for (const table of [...BIG_TABLES, 'expenses']) expect(scannedTables({ sql, plan }), `${sql}\n${plan}`).not.toContain(table);
    }
    const byPeriod = plans.filter((p) => /e\.expense_date >= \?/.test(p.sql));
    expect(byPeriod.length).toBeGreaterThanOrEqual(4);
    for (const { sql, plan } of byPeriod) expect(plan, sql).toMatch(/SEARCH e USING INDEX expenses_store_date_idx \(store_id=\? AND expense_date>\? AND expense_date<\?\)/);
  });
});
