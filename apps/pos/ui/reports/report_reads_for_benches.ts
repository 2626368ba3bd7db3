// Every report's read as its screen sends it, for the benchmarks that open the reports on a
// large store: the period reports (read for a period) and the stock snapshots (read as the
// stock stands), each with the targets the reports benchmark holds it to.
import type { Period } from '../backoffice';
import type { DomainContext } from '../data';
import { expiryReport, lowStockCount } from '../stock';
import { countAudit, listAudit } from './audit/audit_log';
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

export type PeriodKey = 'today' | 'month' | 'year';

/** A period report: its read, its target (ms, for the slowest of five runs) per period, its ratio. */
export interface PeriodReport {
  name: string;
  read(ctx: DomainContext, period: Period): Promise<unknown>;
  targets: Partial<Record<PeriodKey, number>>;
  ratio: number | undefined;
}

/** A report of the stock as it stands: no period. */
export interface SnapshotReport {
  name: string;
  read(ctx: DomainContext): Promise<unknown>;
  /** None for the list's badge count, which is no report of its own. */
  target: number | undefined;
  ratio: number;
}

// The store's expiry alert days are unset: the dashboard looks 90 days ahead.
const expiryDays = dashboardExpiryDays(null);

export const PERIOD_REPORT_READS: PeriodReport[] = [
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

export const SNAPSHOT_REPORT_READS: SnapshotReport[] = [
  { name: 'reorder count (list badge)', read: (ctx) => lowStockCount(ctx), target: undefined, ratio: 1.5 },
  { name: 'stock valuation', read: stockValuation, target: 1_000, ratio: 1.3 },
  { name: 'reorder list', read: reorderReport, target: 500, ratio: 1.5 },
  { name: 'expiry report (90 days)', read: (ctx) => expiryReport(ctx, { withinDays: 90 }), target: 300, ratio: 1.5 },
];

