// The reorder list as of now: what to order, one WhatsApp order per item or per supplier, and
// the names customers asked for that the store does not list.
import { useState } from 'react';

import { ReportTable, useReportData } from '../../backoffice';
import type { DomainContext } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { unlistedMissedSales } from '../../sell';
import { OrderBySupplierDialog } from './OrderBySupplierDialog';
import { reorderColumns } from './reorder_columns';
import { reorderMessage } from './reorder_messages';
import { reorderReport } from './reorder_report';
import { orderHint, sendOrder } from './send_order';
import { UnlistedAskedList } from './UnlistedAskedList';
import { useOrderSignature } from './use_order_signature';

async function loadReorder(ctx: DomainContext) {
  const [rows, unlisted] = await Promise.all([reorderReport(ctx), unlistedMissedSales(ctx)]);
  return { rows, unlisted };
}

export function ReorderReport() {
  const t = useLookup();
  const version = useDataVersion();
  const signature = useOrderSignature();
  const [bySupplier, setBySupplier] = useState(false);
  const { data, error, loading, retry } = useReportData((signal) => loadReorder(requireDomainContext(signal)), [], [version]);
  const rows = data?.rows ?? [];
  const columns = reorderColumns(t, (row) => (
    <Button size="sm" variant="secondary" title={orderHint(t, row.supplier)} onClick={() => sendOrder(t, reorderMessage(row, signature, t), row.supplier)}>
      {t('reports.reorder.whatsApp')}
    </Button>
  ));

  return (
    <div className="flex flex-col gap-4">
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      {rows.length > 1 && (
        <div>
          <Button variant="secondary" size="sm" onClick={() => setBySupplier(true)}>
            {t('reports.reorder.bySupplier')}
          </Button>
        </div>
      )}
      <ReportTable
        title={t('reports.reorder.title')}
        subtitle={t('reports.stock.asOfNow')}
        columns={columns}
        rows={rows}
        rowKey={(r) => r.productId}
        empty={t('reports.reorder.empty')}
        loading={loading}
      />
      <UnlistedAskedList items={data?.unlisted ?? []} onChanged={retry} />
      <OrderBySupplierDialog rows={rows} open={bySupplier} onOpenChange={setBySupplier} />
    </div>
  );
}
