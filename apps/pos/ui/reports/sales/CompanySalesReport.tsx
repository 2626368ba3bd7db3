// "Company sales": the product sales of the period by company; a click on a company opens its
// products.
import { periodLabel, ReportTable, type Period } from '../../backoffice';
import { FormError } from '../../kit/forms/PageStates';
import { useLookup } from '../../kit/translate/use_lookup';
import { groupColumns } from './sales_columns';
import { salesByCompany } from './sales_rollups';
import { useNoGroupLabels } from './use_no_group_labels';
import { useSalesReport } from './use_sales_report';

export interface CompanySalesReportProps {
  period: Period;
  onOpenCompany(manufacturerId: string): void;
}

export function CompanySalesReport({ period, onOpenCompany }: CompanySalesReportProps) {
  const t = useLookup();
  const labels = useNoGroupLabels();
  const report = useSalesReport((ctx) => salesByCompany(ctx, period, labels), [period.from, period.to, labels.company]);
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-lg font-semibold">{t('reports.companies.title')}</h2>
      <p className="text-sm text-muted">{t('reports.companies.hint')}</p>
      {report.error !== null ? <FormError text={report.error} /> : null}
      <ReportTable
        title={t('reports.companies.title')}
        subtitle={periodLabel(period)}
        columns={groupColumns(t, t('reports.companies.company'), 28)}
        rows={report.data ?? []}
        rowKey={(r) => r.key}
        onRowClick={(r) => {
          if (r.key !== '') onOpenCompany(r.key);
        }}
        loading={report.loading && report.data === null}
      />
    </section>
  );
}
