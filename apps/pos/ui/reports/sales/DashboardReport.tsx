// "Dashboard": the period's figures, its money by account and, with several PCs, the cash in each
// counter's open shifts; then the top items and the alerts.
import { periodLabel, ReportTable, type Period, type ReportColumn } from '../../backoffice';
import { hasSeveralDevices } from '../../devices';
import { FormError } from '../../kit/forms/PageStates';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { accountColumns } from './sales_columns';
import { DashboardAlerts, type DashboardLink } from './DashboardAlerts';
import { dashboardExpiryDays, dashboardSummary, openCashByCounter, type CounterCash, type ReorderReader } from './dashboard_summary';
import { KpiCards } from './KpiCards';
import { useSalesReport } from './use_sales_report';

export interface DashboardReportProps {
  period: Period;
  onOpen(id: DashboardLink): void;
  /** The reorder list, whose first rows are the dashboard's low-stock alerts. */
  readReorder: ReorderReader;
}

export function DashboardReport({ period, onOpen, readReorder }: DashboardReportProps) {
  const t = useLookup();
  const alertDays = useAppStore((s) => s.store?.expiryAlertDays);
  const onCredit = t('reports.salesBy.onCredit');
  const report = useSalesReport(
    (ctx) => dashboardSummary(ctx, period, dashboardExpiryDays(alertDays), readReorder, onCredit),
    [period.from, period.to, alertDays, readReorder, onCredit],
  );
  const counters = useSalesReport(async (ctx) => ((await hasSeveralDevices(ctx)) ? openCashByCounter(ctx, t('reports.periods.beforeCounters')) : []), []);
  const summary = report.data;
  const counterColumns: ReportColumn<CounterCash>[] = [
    { header: t('reports.dashboard.counter'), value: (c) => c.name },
    { header: t('reports.dashboard.expectedCash'), value: (c) => c.expectedCash, format: 'rs', total: true },
    { header: t('reports.dashboard.openShifts'), value: (c) => c.openShifts, format: 'number', total: true },
  ];
  return (
    <section className="flex flex-col gap-4">
      {report.error !== null ? <FormError text={report.error} /> : null}
      {summary !== null ? <KpiCards summary={summary} /> : null}
      <h3 className="font-semibold">{t('reports.dashboard.collections')}</h3>
      <ReportTable
        title={t('reports.dashboard.collections')}
        subtitle={periodLabel(period)}
        columns={accountColumns(t)}
        rows={summary?.accounts ?? []}
        rowKey={(r) => r.accountId ?? ''}
        loading={report.loading && summary === null}
      />
      {counters.error !== null ? <FormError text={counters.error} /> : null}
      {counters.data !== null && counters.data.length > 0 ? (
        <>
          <h3 className="font-semibold">{t('reports.dashboard.counters')}</h3>
          <ReportTable title={t('reports.dashboard.counters')} subtitle="" columns={counterColumns} rows={counters.data} rowKey={(c) => c.deviceId ?? ''} />
        </>
      ) : null}
      {summary !== null ? <DashboardAlerts summary={summary} onOpen={onOpen} /> : null}
    </section>
  );
}
