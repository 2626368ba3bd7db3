// Purchases by supplier over the chosen period.
import { periodLabel, ReportTable, useReportData, type Period } from '../../backoffice';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { purchasesBySupplier } from './purchases_by_supplier';
import { purchasesColumns } from './stock_columns';

export function PurchasesBySupplierReport({ period }: { period: Period }) {
  const t = useLookup();
  const version = useDataVersion();
  const { data, error, loading } = useReportData((signal) => purchasesBySupplier(requireDomainContext(signal), period), [period.from, period.to], [version]);
  return (
    <div className="flex flex-col gap-3">
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      <ReportTable
        title={t('reports.purchases.title')}
        subtitle={periodLabel(period)}
        columns={purchasesColumns(t)}
        rows={data ?? []}
        rowKey={(r) => r.supplierId}
        loading={loading}
      />
    </div>
  );
}
