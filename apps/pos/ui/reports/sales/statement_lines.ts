// The lines of the profit and loss statement, and the columns of the statement and of its month
// table, on screen and in their workbooks.
import type { ReportColumn } from '../../backoffice';
import type { Lookup } from '../../kit/translate/use_lookup';
import type { MonthProfitAndLoss, ProfitAndLoss } from './profit_and_loss';

export interface StatementLine {
  key: string;
  /** "−" for what is deducted, "=" for a total, "" for the sales. */
  mark: '' | '−' | '=';
  label: string;
  /** Paisa, deducted lines negative. */
  amount: number;
  /** The margin shown beside a total. */
  marginPct?: number;
}

export function statementLines(pl: ProfitAndLoss, t: Lookup): StatementLine[] {
  const text = (key: string) => t(`reports.pnl.${key}`);
  const lines: StatementLine[] = [
    { key: 'netSales', mark: '', label: text('netSales'), amount: pl.netSales },
    { key: 'cost', mark: '−', label: text('cost'), amount: -pl.cost },
    { key: 'grossProfit', mark: '=', label: text('grossProfit'), amount: pl.grossProfit, marginPct: pl.grossMarginPct },
    { key: 'writeoffs', mark: '−', label: text('writeoffs'), amount: -pl.writeoffs },
  ];
  if (pl.stockAdjustments !== 0) lines.push({ key: 'adjustments', mark: '−', label: text('adjustments'), amount: -pl.stockAdjustments });
  pl.expensesByCategory.forEach((category, i) => lines.push({ key: `expense-${i}`, mark: '−', label: category.categoryName, amount: -category.total }));
  lines.push({ key: 'expenses', mark: '=', label: text('totalExpenses'), amount: -pl.expenses });
  lines.push({ key: 'netProfit', mark: '=', label: text('netProfit'), amount: pl.netProfit, marginPct: pl.netMarginPct });
  return lines;
}

/** "12.5%": a margin with one decimal. */
export function marginText(pct: number): string {
  return `${pct.toFixed(1)}%`;
}

export function statementColumns(t: Lookup): ReportColumn<StatementLine>[] {
  return [
    { header: '', value: (line) => line.mark, screenOnly: true },
    { header: t('reports.pnl.line'), value: (line) => line.label, width: 40 },
    { header: t('reports.pnl.amount'), value: (line) => line.amount, format: 'rs' },
    {
      header: '',
      value: (line) => (line.marginPct === undefined ? '' : t('reports.pnl.margin', { margin: marginText(line.marginPct) })),
      screenOnly: true,
    },
  ];
}

export function monthColumns(t: Lookup): ReportColumn<MonthProfitAndLoss>[] {
  const money = (key: string, value: (m: MonthProfitAndLoss) => number): ReportColumn<MonthProfitAndLoss> => ({
    header: t(`reports.pnl.${key}`),
    value,
    format: 'rs',
    total: true,
  });
  return [
    { header: t('reports.pnl.month'), value: (m) => m.month },
    money('monthNetSales', (m) => m.netSales),
    money('monthCost', (m) => m.cost),
    money('monthGrossProfit', (m) => m.grossProfit),
    money('monthWriteoffs', (m) => m.writeoffs),
    money('monthAdjustments', (m) => m.stockAdjustments),
    money('monthExpenses', (m) => m.expenses),
    money('monthNetProfit', (m) => m.netProfit),
  ];
}
