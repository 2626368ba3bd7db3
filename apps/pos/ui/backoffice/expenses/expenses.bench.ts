// The expenses screen on the year-long store (about two thousand expenses a year), its clock on
// the year's last evening: the screen's load (a page of fifty, the count, the summary and the
// categories) for this month and for the whole year, and each of those reads alone for the
// year, through db_query over the serve host against the same statements replayed raw. One warm
// run, five timed; printed first, the statements each sends and their query plans.
import { describe } from 'vitest';

import type { DomainContext } from '../../data';
import { openYearBenchStore } from '../../test_support/bench_store/bench_store';
import { benchListCase, listCase, recordListCases, type ListCase } from '../../test_support/bench_store/page_bench';
import { testClock, testContext } from '../../test_support/frame_host';
import { periodRange } from '../periods/period';
import { listExpenseCategories, seedExpenseCategories } from './expense_categories';
import { countExpenses, expenseSummary, listExpenses, type ExpenseFilter } from './expense_reads';
import { EXPENSE_PAGE_SIZE } from './use_expenses_page';

const store = await openYearBenchStore();
const setup = store.context();
const month: ExpenseFilter = periodRange('month', setup.clock.now());
const year: ExpenseFilter = { from: store.facts.range.from, to: store.facts.range.to };

/** What the screen loads for a filter, as it loads it. */
async function screenLoad(ctx: DomainContext, filter: ExpenseFilter): Promise<unknown> {
  await seedExpenseCategories(ctx);
  return Promise.all([
    listExpenses(ctx, { ...filter, limit: EXPENSE_PAGE_SIZE, offset: 0 }),
    expenseSummary(ctx, filter),
    listExpenseCategories(ctx),
    countExpenses(ctx, filter),
  ]);
}

const reads: [string, (ctx: DomainContext) => Promise<unknown>, number][] = [
  ['expenses screen (month)', (ctx) => screenLoad(ctx, month), 100],
  ['expenses screen (year)', (ctx) => screenLoad(ctx, year), 150],
  ['listExpenses(year, 50)', (ctx) => listExpenses(ctx, { ...year, limit: EXPENSE_PAGE_SIZE, offset: 0 }), 150],
  ['countExpenses(year)', (ctx) => countExpenses(ctx, year), 150],
  ['expenseSummary(year)', (ctx) => expenseSummary(ctx, year), 150],
  ['listExpenseCategories', (ctx) => listExpenseCategories(ctx), 150],
];

for (const [name, run] of reads) {
  const explained = testContext(store.storeId, { wrap: {}, clock: testClock(setup.clock.now()) });
  await run(explained);
  const queries = explained.driver.calls.filter((call) => call.kind === 'query');
  console.log(`expenses: ${name} sends ${queries.length} db_query calls`);
  for (const call of queries) {
    const { rows } = await setup.driver.query(`EXPLAIN QUERY PLAN ${call.sql}`, call.params, 'all');
    console.log(`  plan of ${call.sql.replace(/\s+/g, ' ').slice(0, 70)}…\n    ${(rows as unknown[][]).map((row) => String(row[3])).join('\n    ')}`);
  }
}

const cases: ListCase[] = reads.map(([name, run, p95Ms]) => listCase({ name, inputs: [null], run: (ctx) => run(ctx), rounds: 5, targets: { p95Ms, p95Ratio: 1.3 } }));
await recordListCases(store, 'expenses', cases);

describe('the expenses screen on a year of expenses', () => {
  for (const c of cases) benchListCase(store, c);
});
