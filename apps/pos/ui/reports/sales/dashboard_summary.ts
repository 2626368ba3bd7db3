// The dashboard's figures for a period: the day sums, margin, expenses and net profit, credit
// sales, the top items, the low-stock rows and the count of batches expired or expiring soon;
// and the cash that each counter's open shifts should hold now.
import { inReaderLanes, type DomainContext } from '../../data';
import { expenseSummary, num, percentOf, queryRows, type Period } from '../../backoffice';
import { summarizeShift } from '../../sell';
import { collectionsByAccount, type AccountCollections } from './collections_by_account';
import { productSalesReport, type ProductSalesRow } from './product_sales';
import { salesByDay } from './sales_by';
import { handAdjustmentsAtCost, writeoffsAtCost } from './stock_losses';

const DAY_MS = 86_400_000;
const TOP_ITEMS = 8;
const LOW_STOCK_ROWS = 8;

/** What the dashboard shows of a reorder-list row. */
export interface LowStockRow {
  productId: string;
  name: string;
  strength: string;
  baseUnitName: string;
  qtyOnHand: number;
  reorderLevel: number;
  buyUnit: { name: string; factor: number } | null;
}

/** The reorder list, most urgent first. */
export type ReorderReader = (ctx: DomainContext) => Promise<readonly LowStockRow[]>;

export interface DashboardSummary {
  invoices: number;
  grossSales: number;
  discount: number;
  returns: number;
  netSales: number;
  profit: number;
  marginPct: number;
  expenses: number;
  netProfit: number;
  creditSales: number;
  accounts: AccountCollections[];
  topItems: ProductSalesRow[];
  lowStock: LowStockRow[];
  expiryAlerts: number;
}

/** The dashboard's expiry window: the store's alert days, never under 90. */
export function dashboardExpiryDays(alertDays: number | null | undefined): number {
  return Math.max(90, alertDays ?? 90);
}

async function expiringBatches(ctx: DomainContext, until: number): Promise<number> {
  const [row] = await queryRows(
    ctx,
    `SELECT count(*) FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id
      WHERE b.store_id = ? AND b.deleted_at IS NULL AND bb.qty_on_hand > 0 AND b.expiry <= ?`,
    [ctx.storeId, until],
    ['count'],
  );
  return num(row?.count);
}

export async function dashboardSummary(
  ctx: DomainContext,
  period: Period,
  expiryDays: number,
  reorder: ReorderReader,
  onCredit?: string,
): Promise<DashboardSummary> {
  // No part needs another's answer: they all go at once, their reads through one set of the
  // readers' lanes.
  const lanes = inReaderLanes(ctx);
  const [days, accounts, products, reorderRows, spent, writeoffs, adjustments, expiryAlerts] = await Promise.all([
    salesByDay(lanes, period),
    collectionsByAccount(lanes, period, onCredit),
    productSalesReport(lanes, period),
    reorder(lanes),
    expenseSummary(lanes, { from: period.from, to: period.to }),
    writeoffsAtCost(lanes, period),
    handAdjustmentsAtCost(lanes, period),
    expiringBatches(lanes, ctx.clock.now() + expiryDays * DAY_MS),
  ]);
  const sum = (pick: (day: (typeof days)[number]) => number) => days.reduce((total, day) => total + pick(day), 0);
  const lowStock = reorderRows.slice(0, LOW_STOCK_ROWS);
  const lost = writeoffs + adjustments;
  const netSales = sum((d) => d.netSales);
  const profit = sum((d) => d.profit);
  return {
    invoices: sum((d) => d.invoices),
    grossSales: sum((d) => d.grossSales),
    discount: sum((d) => d.discount),
    returns: sum((d) => d.returns),
    netSales,
    profit,
    marginPct: percentOf(profit, netSales),
    expenses: spent.total,
    netProfit: profit - lost - spent.total,
    creditSales: accounts.find((a) => a.accountId === null)?.sales ?? 0,
    accounts,
    topItems: products.slice(0, TOP_ITEMS),
    lowStock,
    expiryAlerts,
  };
}

export interface CounterCash {
  /** null: shifts opened before the store had counters. */
  deviceId: string | null;
  name: string;
  expectedCash: number;
  openShifts: number;
}

/** The open shifts by counter, with the cash their drawers should hold; by counter name. */
export async function openCashByCounter(ctx: DomainContext, beforeCounters = 'Before counters'): Promise<CounterCash[]> {
  const open = await queryRows(
    ctx,
    `SELECT sh.id, sh.device_id, d.name FROM shifts sh LEFT JOIN devices d ON d.id = sh.device_id AND d.store_id = sh.store_id
      WHERE sh.store_id = ? AND sh.closed_at IS NULL AND sh.deleted_at IS NULL
      ORDER BY sh.opened_at, sh.id`,
    [ctx.storeId],
    ['id', 'deviceId', 'name'],
  );
  const counters = new Map<string | null, CounterCash>();
  for (const shift of open) {
    const deviceId = shift.deviceId === null || shift.deviceId === undefined ? null : String(shift.deviceId);
    const name = deviceId === null || shift.name === null || shift.name === '' ? beforeCounters : String(shift.name);
    const counter = counters.get(deviceId) ?? { deviceId, name, expectedCash: 0, openShifts: 0 };
    counter.expectedCash += (await summarizeShift(ctx, String(shift.id))).expectedCash;
    counter.openShifts += 1;
    counters.set(deviceId, counter);
  }
  return [...counters.values()].sort((a, b) => a.name.localeCompare(b.name));
}
