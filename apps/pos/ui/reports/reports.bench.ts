// The reports on the year-long store (a year of bills, returns, purchases, movements, shifts and
// back office), its clock on the year's last evening: every report's read for today, this month
// and the whole year, and the stock snapshots as they stand, each through db_query over the
// serve host against the same statements replayed raw. One warm run, five timed (median and
// max). Printed first: the db_query calls each read sends, and each distinct statement with its
// own time and its query plan.
import { describe } from 'vitest';

import { buildWorkbook, periodRange, workbookFileName, type Period } from '../backoffice';
import { nativeCommands, type DomainContext } from '../data';
import { translate } from '../i18n/i18n';
import { expiryReport, lowStockCount } from '../stock';
import { openYearBenchStore } from '../test_support/bench_store/bench_store';
import { benchListCase, listCase, recordListCases, type ListCase } from '../test_support/bench_store/page_bench';
import { testClock, testContext } from '../test_support/frame_host';
import { auditColumns } from './audit/audit_columns';
import { countAudit, exportAudit, listAudit } from './audit/audit_log';
import { shiftsReport } from './ops/shifts_report';
import { taxReport } from './ops/tax_report';
import { transfersReport } from './ops/transfers_report';
import { collectionsByAccount } from './sales/collections_by_account';
import { dashboardExpiryDays, dashboardSummary } from './sales/dashboard_summary';
import { productSalesReport } from './sales/product_sales';
import { profitAndLoss, profitAndLossByMonth } from './sales/profit_and_loss';
import { salesByCashier, salesByCounter, salesByDay } from './sales/sales_by';
import { salesByCompany } from './sales/sales_rollups';
import { purchasesBySupplier } from './stock/purchases_by_supplier';
import { reorderReport } from './stock/reorder_report';
import { stockValuation } from './stock/stock_valuation';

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
  ratio: number | undefined;
}

/** A report of the stock as it stands: no period. */
interface SnapshotReport {
  name: string;
  read(ctx: DomainContext): Promise<unknown>;
  /** None for the list's badge count, which is no report of its own. */
  target: number | undefined;
  ratio: number;
}

// The store's expiry alert days are unset: the dashboard looks 90 days ahead.
const expiryDays = dashboardExpiryDays(null);

const PERIOD_REPORTS: PeriodReport[] = [
  { name: 'dashboard', read: (ctx, p) => dashboardSummary(ctx, p, expiryDays, reorderReport), targets: { today: 300, month: 800, year: 4_000 }, ratio: 1.5 },
  { name: 'profit and loss', read: profitAndLoss, targets: { today: 150, month: 350, year: 2_500 }, ratio: 1.5 },
  { name: 'profit and loss by month', read: profitAndLossByMonth, targets: { today: 150, year: 5_000 }, ratio: 1.5 },
  { name: 'product sales', read: (ctx, p) => productSalesReport(ctx, p), targets: { today: 150, month: 250, year: 2_000 }, ratio: 1.3 },
  { name: 'company sales', read: (ctx, p) => salesByCompany(ctx, p), targets: { today: 150 }, ratio: 1.5 },
  { name: 'sales by day', read: salesByDay, targets: { today: 150, year: 1_200 }, ratio: 1.3 },
  { name: 'sales by cashier', read: salesByCashier, targets: { today: 150, year: 600 }, ratio: 1.5 },
  { name: 'sales by counter', read: (ctx, p) => salesByCounter(ctx, p), targets: { today: 150, year: 600 }, ratio: 1.5 },
  { name: 'collections by account', read: (ctx, p) => collectionsByAccount(ctx, p), targets: { today: 150, year: 800 }, ratio: 1.5 },
  { name: 'purchases by supplier', read: purchasesBySupplier, targets: { today: 150, year: 500 }, ratio: 1.5 },
  { name: 'tax report', read: taxReport, targets: { today: 150, month: 300, year: 2_500 }, ratio: 1.3 },
  { name: 'transfers', read: transfersReport, targets: { today: 150 }, ratio: 1.5 },
  // A summary per shift: its db_query calls are printed rather than a ratio.
  { name: 'shifts (200 most recent)', read: shiftsReport, targets: { year: 2_000 }, ratio: undefined },
  { name: 'audit log page', read: (ctx, p) => listAudit(ctx, p, { limit: 50 }), targets: { today: 150, year: 150 }, ratio: 1.5 },
  { name: 'audit log count', read: (ctx, p) => countAudit(ctx, p), targets: { today: 150, year: 150 }, ratio: 1.5 },
  { name: 'audit log search', read: (ctx, p) => listAudit(ctx, p, { search: 'sale', limit: 50 }), targets: { today: 150, year: 800 }, ratio: 1.5 },
];

const SNAPSHOT_REPORTS: SnapshotReport[] = [
  { name: 'reorder count (list badge)', read: (ctx) => lowStockCount(ctx), target: undefined, ratio: 1.5 },
  { name: 'stock valuation', read: stockValuation, target: 1_000, ratio: 1.3 },
  { name: 'reorder list', read: reorderReport, target: 500, ratio: 1.5 },
  { name: 'expiry report (90 days)', read: (ctx) => expiryReport(ctx, { withinDays: 90 }), target: 300, ratio: 1.5 },
];

interface Read {
  name: string;
  run(ctx: DomainContext): Promise<unknown>;
  target: number | undefined;
  ratio: number | undefined;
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

/** One statement alone, as the read sent it: one warm run, then the median of five. */
async function statementMedianMs(sql: string, params: readonly unknown[]): Promise<number> {
  await setup.driver.query(sql, [...params], 'all');
  const times: number[] = [];
  for (let i = 0; i < 5; i += 1) {
    const began = performance.now();
    await setup.driver.query(sql, [...params], 'all');
    times.push(performance.now() - began);
  }
  return times.sort((a, b) => a - b)[2];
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
    const ms = await statementMedianMs(call.sql, call.params);
    console.log(
      `  ${ms.toFixed(1)} ms (median of five through db_query), plan of ${call.sql.replace(/\s+/g, ' ').slice(0, 90)}…\n    ` +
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
    listCase({ name: `reports: ${read.name}`, inputs: [null], run: (ctx) => read.run(ctx), rounds: 5, targets: { p95Ms: read.target, p95Ratio: read.ratio } }),
  ),
  listCase({ name: 'reports: audit export at the cap (rows, workbook, save_file)', inputs: [null], run: exportAuditWhole, rounds: 5, targets: { p95Ms: 3_000 } }),
];
await recordListCases(store, 'reports', cases);

describe('the reports on a year of history', () => {
  for (const c of cases) benchListCase(store, c);
});
