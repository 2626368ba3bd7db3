// The profit and loss statement of a period, and the same statement month by month for long
// periods.
import { inReaderLanes, type DomainContext } from '../../data';
import { expenseSummary, percentOf, type Period } from '../../backoffice';
import {
  joinProductSalesParts,
  productSalesFromParts,
  productSalesReport,
  readProductSalesParts,
  type ProductSalesParts,
  type ProductSalesRow,
} from './product_sales';
import { handAdjustmentsAtCost, writeoffsAtCost } from './stock_losses';

export interface ProfitAndLoss {
  netSales: number;
  cost: number;
  grossProfit: number;
  grossMarginPct: number;
  writeoffs: number;
  stockAdjustments: number;
  expensesByCategory: { categoryName: string; total: number }[];
  expenses: number;
  netProfit: number;
  netMarginPct: number;
}

/** What a period lost and spent besides its sales' cost. */
interface PeriodCosts {
  writeoffs: number;
  stockAdjustments: number;
  spent: { total: number; byCategory: { categoryName: string; total: number }[] };
}

// `lanes`: the statement's reader lanes (inReaderLanes), shared with its sales' reads.
async function readCosts(lanes: DomainContext, period: Period): Promise<PeriodCosts> {
  const [writeoffs, stockAdjustments, spent] = await Promise.all([
    writeoffsAtCost(lanes, period),
    handAdjustmentsAtCost(lanes, period),
    expenseSummary(lanes, { from: period.from, to: period.to }),
  ]);
  return { writeoffs, stockAdjustments, spent };
}

/** The statement of a period from its product sales and its costs. */
function statementOf(products: readonly ProductSalesRow[], { writeoffs, stockAdjustments, spent }: PeriodCosts): ProfitAndLoss {
  const netSales = products.reduce((sum, row) => sum + row.netSales, 0);
  const cost = products.reduce((sum, row) => sum + row.cost, 0);
  const grossProfit = netSales - cost;
  const netProfit = grossProfit - writeoffs - stockAdjustments - spent.total;
  return {
    netSales,
    cost,
    grossProfit,
    grossMarginPct: percentOf(grossProfit, netSales),
    writeoffs,
    stockAdjustments,
    expensesByCategory: spent.byCategory,
    expenses: spent.total,
    netProfit,
    netMarginPct: percentOf(netProfit, netSales),
  };
}

export async function profitAndLoss(ctx: DomainContext, period: Period): Promise<ProfitAndLoss> {
  const lanes = inReaderLanes(ctx);
  const [products, costs] = await Promise.all([productSalesReport(lanes, period), readCosts(lanes, period)]);
  return statementOf(products, costs);
}

const DAY_MS = 86_400_000;

export interface MonthSlice extends Period {
  /** "YYYY-MM" of the slice's start, local time. */
  month: string;
}

/**
 * The period cut at each local month's first day; none for a period of 31 days or less. The
 * first slice starts where the period does, not at its month's first day.
 */
export function monthSlices(period: Period): MonthSlice[] {
  if (period.to - period.from <= 31 * DAY_MS) return [];
  const slices: MonthSlice[] = [];
  let from = period.from;
  while (from < period.to) {
    const start = new Date(from);
    const nextMonth = new Date(start.getFullYear(), start.getMonth() + 1, 1).getTime();
    const to = Math.min(period.to, nextMonth);
    slices.push({ from, to, month: `${start.getFullYear()}-${String(start.getMonth() + 1).padStart(2, '0')}` });
    from = to;
  }
  return slices;
}

export interface MonthProfitAndLoss extends ProfitAndLoss {
  month: string;
}

export interface ProfitAndLossByMonth {
  period: Period;
  totals: ProfitAndLoss;
  months: MonthProfitAndLoss[];
}

/**
 * The whole period's statement and each month's. The sales of the period are read once, month
 * by month, and the whole period's product sales are those months' added up: each sale and
 * return falls in one month, so the sums are the whole period's own, and each product's cost is
 * still rounded once, from its summed raw cost.
 */
export async function profitAndLossByMonth(ctx: DomainContext, period: Period): Promise<ProfitAndLossByMonth> {
  const slices = monthSlices(period);
  if (slices.length === 0) return { period, totals: await profitAndLoss(ctx, period), months: [] };
  const parts: ProductSalesParts[] = [];
  const months: MonthProfitAndLoss[] = [];
  const lanes = inReaderLanes(ctx);
  // Month after month, so that a long period never has more than one month's reads under way.
  for (const slice of slices) {
    const [part, costs] = await Promise.all([readProductSalesParts(lanes, slice), readCosts(lanes, slice)]);
    parts.push(part);
    months.push({ month: slice.month, ...statementOf(await productSalesFromParts(lanes, part), costs) });
  }
  const [products, costs] = await Promise.all([productSalesFromParts(lanes, joinProductSalesParts(parts)), readCosts(lanes, period)]);
  const totals = statementOf(products, costs);
  return { period, totals, months };
}
