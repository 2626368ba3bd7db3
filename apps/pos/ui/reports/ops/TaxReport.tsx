// The tax report: sales and tax by rate and PCT code, and how much of it the tax authority
// accepted, in test mode only, not yet, or never (sold before go-live).
import { periodLabel, ReportTable, useReportData, type Period, type ReportColumn } from '../../backoffice';
import { readsUntil } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { taxReport, type TaxRow } from './tax_report';

/** 1700 → "17%", 1250 → "12.5%". */
export function taxRateText(bps: number): string {
  return `${bps / 100}%`;
}

export function TaxReport({ period }: { period: Period }) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const report = useReportData((signal) => (ctx === null ? Promise.resolve({ rows: [] }) : taxReport(readsUntil(ctx, signal), period)), [ctx, period.from, period.to]);

  const money = (header: string, value: (r: TaxRow) => number): ReportColumn<TaxRow> => ({ header, value, format: 'rs', total: true });
  const columns: ReportColumn<TaxRow>[] = [
    { header: t('reports.tax.rate'), value: (r) => taxRateText(r.taxBps) },
    { header: t('reports.tax.pctCode'), value: (r) => r.pctCode },
    money(t('reports.tax.sales'), (r) => r.sales),
    money(t('reports.tax.tax'), (r) => r.tax),
    money(t('reports.tax.reported'), (r) => r.reported),
    money(t('reports.tax.testOnly'), (r) => r.testOnly),
    money(t('reports.tax.notReported'), (r) => r.notReported),
    money(t('reports.tax.beforeGoLive'), (r) => r.beforeGoLive),
  ];

  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted">{t('reports.tax.hint')}</p>
      {report.error !== null ? <p role="alert" className="text-danger">{report.error}</p> : null}
      <ReportTable
        title={t('reports.tax.title')}
        subtitle={periodLabel(period)}
        columns={columns}
        rows={report.data?.rows ?? []}
        rowKey={(r) => `${r.taxBps}|${r.pctCode}`}
        loading={report.loading}
      />
    </div>
  );
}
