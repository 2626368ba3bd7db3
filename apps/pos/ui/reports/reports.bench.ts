// The reports on the year-long store (a year of bills, returns, purchases, movements, shifts and
// back office), its clock on the year's last evening: every report's read for today, this month
// and the whole year, and the stock snapshots as they stand, each through db_query over the
// serve host against the same statements replayed raw. One warm run, five timed (median and
// max). Printed first: the db_query calls each read sends, and each distinct statement with its
// query plan.
import { describe } from 'vitest';

import { periodRange, type Period } from '../backoffice';
import type { DomainContext } from '../data';
import { expiryReport, lowStockCount } from '../stock';
import { openYearBenchStore } from '../test_support/bench_store/bench_store';
import { benchListCase, listCase, recordListCases, type ListCase } from '../test_support/bench_store/page_bench';
import { testClock, testContext } from '../test_support/frame_host';

const store = await openYearBenchStore();
const setup = store.context();
const now = setup.clock.now();

type PeriodKey = 'today' | 'month' | 'year';
const PERIODS: Record<PeriodKey, Period> = {
  today: periodRange('today', now),
  month: periodRange('month', now),
  year: { from: store.facts.range.from, to: store.facts.range.to },
};

/** A period report: its read, its target (ms, for the slowest of five runs) per period, its ratio. */
interface PeriodReport {
  name: string;
  read(ctx: DomainContext, period: Period): Promise<unknown>;
  targets: Partial<Record<PeriodKey, number>>;
  ratio: number;
}

/** A report of the stock as it stands: no period. */
interface SnapshotReport {
  name: string;
  read(ctx: DomainContext): Promise<unknown>;
  target: number;
  ratio: number;
}

const PERIOD_REPORTS: PeriodReport[] = [];

const SNAPSHOT_REPORTS: SnapshotReport[] = [
  { name: 'reorder count (list badge)', read: (ctx) => lowStockCount(ctx), target: 500, ratio: 1.5 },
  { name: 'expiry report (90 days)', read: (ctx) => expiryReport(ctx, { withinDays: 90 }), target: 300, ratio: 1.5 },
];

interface Read {
  name: string;
  run(ctx: DomainContext): Promise<unknown>;
  target: number | undefined;
  ratio: number;
}

const reads: Read[] = [
  ...PERIOD_REPORTS.flatMap((r) =>
    (Object.keys(PERIODS) as PeriodKey[]).map((key) => ({
      name: `${r.name} (${key})`,
      run: (ctx: DomainContext) => r.read(ctx, PERIODS[key]),
      target: r.targets[key],
      ratio: r.ratio,
    })),
  ),
  ...SNAPSHOT_REPORTS.map((r) => ({ name: r.name, run: r.read, target: r.target, ratio: r.ratio })),
];

const explainedStatements = new Set<string>();
for (const read of reads) {
  const recording = testContext(store.storeId, { wrap: {}, clock: testClock(now) });
  await read.run(recording);
  const queries = recording.driver.calls.filter((call) => call.kind === 'query');
  console.log(`reports: ${read.name} sends ${queries.length} db_query calls`);
  for (const call of queries) {
    if (explainedStatements.has(call.sql)) continue;
    explainedStatements.add(call.sql);
    const { rows } = await setup.driver.query(`EXPLAIN QUERY PLAN ${call.sql}`, call.params, 'all');
    console.log(`  plan of ${call.sql.replace(/\s+/g, ' ').slice(0, 90)}…\n    ${(rows as unknown[][]).map((row) => String(row[3])).join('\n    ')}`);
  }
}

const cases: ListCase[] = reads.map((read) =>
  listCase({ name: `reports: ${read.name}`, inputs: [null], run: (ctx) => read.run(ctx), rounds: 5, targets: { p95Ms: read.target, p95Ratio: read.ratio } }),
);
await recordListCases(store, 'reports', cases);

describe('the reports on a year of history', () => {
  for (const c of cases) benchListCase(store, c);
});
