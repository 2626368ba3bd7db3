// The reports on the year-long store (a year of bills, returns, purchases, movements, shifts and
// back office), its clock on the year's last evening: every report's read for today, this month
// and the whole year, and the stock snapshots as they stand, each through db_query over the
// serve host against the same statements replayed raw. One warm run, then twenty timed (the
// year's reads five). Printed first: the db_query calls each read sends, and each distinct
// statement with the time of one warm run of its own and its query plan.
import { describe } from 'vitest';

import { buildWorkbook, periodRange, workbookFileName, type Period } from '../backoffice';
import { nativeCommands, type DomainContext } from '../data';
import { translate } from '../i18n/i18n';
import { openYearBenchStore } from '../test_support/bench_store/bench_store';
import { benchListCase, listCase, recordListCases, type ListCase } from '../test_support/bench_store/page_bench';
import { testClock, testContext } from '../test_support/frame_host';
import { auditColumns } from './audit/audit_columns';
import { countAudit, exportAudit } from './audit/audit_log';
import { PERIOD_REPORT_READS, SNAPSHOT_REPORT_READS, type PeriodKey } from './report_reads_for_benches';

const store = await openYearBenchStore();
const setup = store.context();
const now = setup.clock.now();

const PERIODS: Record<PeriodKey, Period> = {
  today: periodRange('today', now),
  month: periodRange('month', now),
  year: { from: store.facts.range.from, to: store.facts.range.to },
};

interface Read {
  name: string;
  run(ctx: DomainContext): Promise<unknown>;
  target: number | undefined;
  ratio: number | undefined;
  /** Timed runs: a p95 of five is their slowest, so only the year's reads, seconds each, stop at five. */
  rounds: number;
}

const YEAR_ROUNDS = 5;
const ROUNDS = 20;

const reads: Read[] = [
  ...PERIOD_REPORT_READS.flatMap((r) =>
    (Object.keys(PERIODS) as PeriodKey[]).map((key) => ({
      name: `${r.name} (${key})`,
      run: (ctx: DomainContext) => r.read(ctx, PERIODS[key]),
      target: r.targets[key],
      ratio: r.ratio,
      rounds: key === 'year' ? YEAR_ROUNDS : ROUNDS,
    })),
  ),
  ...SNAPSHOT_REPORT_READS.map((r) => ({ name: r.name, run: r.read, target: r.target, ratio: r.ratio, rounds: ROUNDS })),
];

/** One statement alone, as the read sent it, just after the read ran it: one warm run. */
async function statementWarmMs(sql: string, params: readonly unknown[]): Promise<number> {
  const began = performance.now();
  await setup.driver.query(sql, [...params], 'all');
  return performance.now() - began;
}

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
    const ms = await statementWarmMs(call.sql, call.params);
    console.log(
      `  ${ms.toFixed(1)} ms (one warm run through db_query), plan of ${call.sql.replace(/\s+/g, ' ').slice(0, 90)}…\n    ` +
        (rows as unknown[][]).map((row) => String(row[3])).join('\n    '),
    );
  }
}

// The audit export at its cap: the latest days of the year whose rows stay within 20,000, then
// the count and rows, the workbook and save_file into the serve host's Downloads, timed whole.
const EXPORT_CAP = 20_000;
const DAY = 86_400_000;
let exportPeriod: Period = { from: PERIODS.year.to - DAY, to: PERIODS.year.to };
while (exportPeriod.from - DAY >= PERIODS.year.from && (await countAudit(setup, { from: exportPeriod.from - DAY, to: exportPeriod.to })) <= EXPORT_CAP) {
  exportPeriod = { from: exportPeriod.from - DAY, to: exportPeriod.to };
}
console.log(`reports: audit export of the last ${Math.round((exportPeriod.to - exportPeriod.from) / DAY)} days, ${await countAudit(setup, exportPeriod)} rows`);
const exportAuditWhole = async (ctx: DomainContext) => {
  const rows = await exportAudit(ctx, exportPeriod);
  const bytes = await buildWorkbook('Audit log', auditColumns(translate, null), rows);
  await nativeCommands.saveFile(workbookFileName('Audit log bench'), bytes);
};

const cases: ListCase[] = [
  ...reads.map((read) =>
    listCase({ name: `reports: ${read.name}`, inputs: [null], run: (ctx) => read.run(ctx), rounds: read.rounds, targets: { p95Ms: read.target, p95Ratio: read.ratio } }),
  ),
  listCase({ name: 'reports: audit export at the cap (rows, workbook, save_file)', inputs: [null], run: exportAuditWhole, rounds: 5, targets: { p95Ms: 3_000 } }),
];
await recordListCases(store, 'reports', cases);

describe('the reports on a year of history', () => {
  for (const c of cases) benchListCase(store, c);
});
