// The stock valuation as of now, with a note on stock still on its way to another branch.
import { ReportTable, useReportData } from '../../backoffice';
import type { DomainContext } from '../../data';
import { formatRupees } from '../../kit/format';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { stockInTransit } from '../../transfers';
import { valuationColumns } from './stock_columns';
import { stockValuation } from './stock_valuation';

async function loadValuation(ctx: DomainContext) {
  const [rows, transit] = await Promise.all([stockValuation(ctx), stockInTransit(ctx)]);
  return { rows, transitCost: transit.cost };
}

export function StockValuationReport() {
  const t = useLookup();
  const version = useDataVersion();
  const { data, error, loading } = useReportData((signal) => loadValuation(requireDomainContext(signal)), [], [version]);
  const note = data && data.transitCost > 0 ? t('reports.stock.inTransit', { amount: formatRupees(data.transitCost) }) : undefined;
  return (
    <div className="flex flex-col gap-3">
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      <ReportTable
        title={t('reports.stock.title')}
        subtitle={t('reports.stock.asOfNow')}
        columns={valuationColumns(t)}
        rows={data?.rows ?? []}
        rowKey={(r) => r.productId}
        footer={note}
        loading={loading}
      />
      {note && <p className="text-xs text-muted">{note}</p>}
    </div>
  );
}
