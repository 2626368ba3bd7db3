// The cash book on the year-long store (a year of bills, payments, returns, expenses, supplier
// payments and daily cash-book entries), its clock on the year's last evening: the summary, the
// week's day rows and the whole screen load, each through db_query over the serve host against
// the same statements replayed raw. One warm run, five timed; printed first, the statements each
// sends and their query plans.
import { describe } from 'vitest';

import { openYearBenchStore } from '../../test_support/bench_store/bench_store';
import { benchListCase, listCase, recordListCases, type ListCase } from '../../test_support/bench_store/page_bench';
import { testClock, testContext } from '../../test_support/frame_host';
import type { DomainContext } from '../../data';
import { periodRange } from '../periods/period';
import { cashBookDays, cashBookSummary } from './cash_book_reads';
import { loadCashBook } from './use_cash_book';

const store = await openYearBenchStore();
const setup = store.context();
const week = periodRange('week', setup.clock.now());

const reads: [string, (ctx: DomainContext) => Promise<unknown>][] = [
  ['cashBookSummary', (ctx) => cashBookSummary(ctx)],
  ['cashBookDays(week)', (ctx) => cashBookDays(ctx, week)],
  ['cash book screen (week)', (ctx) => loadCashBook(ctx, week, undefined)],
];

for (const [name, run] of reads) {
  const explained = testContext(store.storeId, { wrap: {}, clock: testClock(setup.clock.now()) });
  await run(explained);
  const queries = explained.driver.calls.filter((call) => call.kind === 'query');
  console.log(`cash book: ${name} sends ${queries.length} db_query calls`);
  for (const call of queries) {
    const { rows } = await setup.driver.query(`EXPLAIN QUERY PLAN ${call.sql}`, call.params, 'all');
    console.log(`  plan of ${call.sql.replace(/\s+/g, ' ').slice(0, 70)}…\n    ${(rows as unknown[][]).map((row) => String(row[3])).join('\n    ')}`);
  }
}

const targets: Record<string, number> = { cashBookSummary: 700, 'cashBookDays(week)': 800, 'cash book screen (week)': 1_500 };
const cases: ListCase[] = reads.map(([name, run]) =>
  listCase({ name, inputs: [null], run: (ctx) => run(ctx), rounds: 5, targets: { p95Ms: targets[name], p95Ratio: 1.3 } }),
);
await recordListCases(store, 'cash_book', cases);

describe('the cash book on a year of history', () => {
  for (const c of cases) benchListCase(store, c);
});
