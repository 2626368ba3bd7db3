// "Profit & Loss": the statement of the period, and for long periods the same month by month.
import { periodLabel, ReportTable, type Period } from '../../backoffice';
import { FormError } from '../../kit/forms/PageStates';
import { formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { cn } from '../../kit/ui/cn';
import { profitAndLossByMonth } from './profit_and_loss';
import { monthColumns, statementColumns, statementLines, type StatementLine } from './statement_lines';
import { useSalesReport } from './use_sales_report';

export function ProfitLossReport({ period }: { period: Period }) {
  const t = useLookup();
  const report = useSalesReport((ctx) => profitAndLossByMonth(ctx, period), [period.from, period.to]);
  const title = t('reports.pnl.title');
  const lines = report.data === null ? [] : statementLines(report.data.totals, t);
  // A loss shows in the danger colour on the net profit line.
  const columns = statementColumns(t).map((column, i) =>
    i === 2
      ? {
          ...column,
          render: (line: StatementLine) => (
            <span className={cn(line.mark === '=' && 'font-semibold', line.key === 'netProfit' && line.amount < 0 && 'text-danger')}>
              {formatRupees(line.amount)}
            </span>
          ),
        }
      : column,
  );
  const months = report.data?.months ?? [];
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-lg font-semibold">{title}</h2>
      {report.error !== null ? <FormError text={report.error} /> : null}
      <ReportTable title={title} subtitle={periodLabel(period)} columns={columns} rows={lines} rowKey={(line) => line.key} loading={report.loading && report.data === null} />
      {months.length > 0 ? (
        <>
          <h3 className="font-semibold">{t('reports.pnl.months')}</h3>
          <ReportTable title={t('reports.pnl.months')} subtitle={periodLabel(period)} columns={monthColumns(t)} rows={months} rowKey={(m) => m.month} />
        </>
      ) : null}
    </section>
  );
}
