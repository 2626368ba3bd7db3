// The shifts report: each shift opened in the period with its cashier, times, sales, drawer
// expenses and cash result; the counter column only where the store has several PCs.
import { periodLabel, ReportTable, useDeviceNames, useReportData, type Period, type ReportColumn } from '../../backoffice';
import { readsUntil } from '../../data';
import { formatDateTime, formatRupees } from '../../kit/format';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { cn } from '../../kit/ui/cn';
import { shiftsReport, type ShiftReportRow } from './shifts_report';

export function ShiftsReport({ period }: { period: Period }) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const devices = useDeviceNames();
  const report = useReportData((signal) => (ctx === null ? Promise.resolve([]) : shiftsReport(readsUntil(ctx, signal), period)), [ctx, period.from, period.to]);

  const columns: ReportColumn<ShiftReportRow>[] = [
    { header: t('reports.shifts.cashier'), value: (r) => r.userName, width: 20 },
    ...(devices.multi ? [{ header: t('reports.shifts.counter'), value: (r: ShiftReportRow) => devices.nameOf(r.deviceId) }] : []),
    { header: t('reports.shifts.opened'), value: (r) => r.openedAt, format: 'datetime' },
    {
      header: t('reports.shifts.closed'),
      value: (r) => r.closedAt,
      format: 'datetime',
      render: (r) => (r.closedAt === null ? <Badge variant="ok">{t('reports.shifts.open')}</Badge> : formatDateTime(r.closedAt)),
    },
    { header: t('reports.shifts.invoices'), value: (r) => r.saleCount, format: 'number', total: true },
    { header: t('reports.shifts.netSales'), value: (r) => r.salesTotal, format: 'rs', total: true },
    {
      header: t('reports.shifts.expenses'),
      value: (r) => r.expensesTotal,
      format: 'rs',
      total: true,
      render: (r) =>
        r.cancelledExpenses > 0 ? (
          <span>
            {formatRupees(r.expensesTotal)} <span className="text-xs text-muted">{t('reports.shifts.cancelled', { count: r.cancelledExpenses })}</span>
          </span>
        ) : (
          formatRupees(r.expensesTotal)
        ),
    },
    { header: t('reports.shifts.expected'), value: (r) => r.expectedCash, format: 'rs', total: true },
    { header: t('reports.shifts.counted'), value: (r) => r.countedCash, format: 'rs', total: true },
    {
      header: t('reports.shifts.difference'),
      value: (r) => r.difference,
      format: 'rs',
      total: true,
      render: (r) =>
        r.difference === null ? '-' : <span className={cn(r.difference === 0 ? 'text-ok' : 'text-warn-ink')}>{formatRupees(r.difference)}</span>,
    },
  ];

  return (
    <div className="flex flex-col gap-3">
      {report.error !== null ? <p role="alert" className="text-danger">{report.error}</p> : null}
      <ReportTable
        title={t('reports.shifts.title')}
        subtitle={periodLabel(period)}
        columns={columns}
        rows={report.data ?? []}
        rowKey={(r) => r.id}
        loading={report.loading}
      />
    </div>
  );
}
