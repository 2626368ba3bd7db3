// The expiry report as of now: batches with stock expiring within the chosen days, expired ones
// included.
import { useState } from 'react';

import { ReportTable, useReportData } from '../../backoffice';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { expiryReport } from '../../stock';
import { expiryColumns } from './stock_columns';

const WINDOWS = ['30', '60', '90', '180'] as const;
type Window = (typeof WINDOWS)[number];

export function ExpiryReportView() {
  const t = useLookup();
  const version = useDataVersion();
  const [within, setWithin] = useState<Window>('90');
  const { data, error, loading } = useReportData((signal) => expiryReport(requireDomainContext(signal), { withinDays: Number(within) }), [within], [version]);
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center gap-2 text-sm">
        <span className="text-muted">{t('reports.expiry.within')}</span>
        <SegmentedTabs<Window>
          label={t('reports.expiry.within')}
          items={WINDOWS.map((days) => ({ value: days, label: t('reports.expiry.days', { days }) }))}
          value={within}
          onValueChange={setWithin}
        />
      </div>
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      <ReportTable
        title={t('reports.expiry.title')}
        subtitle={t('reports.stock.asOfNow')}
        columns={expiryColumns(t)}
        rows={data ?? []}
        rowKey={(r) => r.batchId}
        loading={loading}
      />
    </div>
  );
}
