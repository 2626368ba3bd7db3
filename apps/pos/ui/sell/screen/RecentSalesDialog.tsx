// The sales of the last seven days, newest first, fifty a page: reprint any of them (marked as a
// duplicate), print a page, or open the return of one. A store that reports to the tax
// authority also sees each sale's fiscal state and can filter by it.
import { Printer } from 'lucide-react';
import { useEffect, useState } from 'react';

import { readFiscalSettings } from '../../fiscal';
import { formatDateTime, formatRupees } from '../../kit/format';
import { LoadFailed, LoadingLine } from '../../kit/forms/PageStates';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useKeyedRead } from '../../kit/store/use_keyed_read';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import { DialogPanel } from '../../kit/ui/Dialog';
import { Pager } from '../../kit/ui/Pager';
import { SelectBox } from '../../kit/ui/SelectBox';
import { countSales, listSales, type SaleListRow } from '../sale_list';
import { fiscalStatusKey, RECENT_FISCAL_FILTERS, RECENT_SALES_PAGE, recentSalesFrom, type RecentFiscalFilter } from './recent_sales';
import type { ReprintFormat } from './use_sale_flow';

export interface RecentSalesDialogProps {
  onOpenChange(open: boolean): void;
  onReprint(sale: SaleListRow, format: ReprintFormat): void;
  onReturn(sale: SaleListRow): void;
}

async function readRecentSales(filter: RecentFiscalFilter, page: number): Promise<{ rows: SaleListRow[]; total: number }> {
  const ctx = requireDomainContext();
  const where = { from: recentSalesFrom(ctx.clock.now()), ...(filter === 'all' ? {} : { fiscalStatus: filter }) };
  const [rows, total] = await Promise.all([
    listSales(ctx, { ...where, limit: RECENT_SALES_PAGE, offset: (page - 1) * RECENT_SALES_PAGE }),
    countSales(ctx, where),
  ]);
  return { rows, total };
}

export function RecentSalesDialog({ onOpenChange, onReprint, onReturn }: RecentSalesDialogProps) {
  const t = useLookup();
  const version = useDataVersion();
  const [reports, setReports] = useState(false);
  const [filter, setFilter] = useState<RecentFiscalFilter>('all');
  const [page, setPage] = useState(1);

  useEffect(() => {
    readFiscalSettings(requireDomainContext()).then(
      (fiscal) => setReports(fiscal.authority !== null),
      () => setReports(false),
    );
  }, []);

  // The rows belong to the filter and page shown: none while another one loads.
  const read = useKeyedRead(() => readRecentSales(filter, page), [filter, page], { refresh: [version] });
  const sales = read.value;

  return (
    <DialogPanel open onOpenChange={onOpenChange} title={t('sell.recent.title')} description={t('sell.recent.text')} className="max-w-[920px]">
      {reports ? (
        <label className="flex items-center gap-2">
          <span className="text-muted">{t('sell.recent.fbrStatus')}</span>
          <SelectBox
            className="w-48"
            value={filter}
            onChange={(event) => {
              setFilter(event.target.value as RecentFiscalFilter);
              setPage(1);
            }}
          >
            {RECENT_FISCAL_FILTERS.map((value) => (
              <option key={value} value={value}>
                {t(`sell.recent.status.${value}`)}
              </option>
            ))}
          </SelectBox>
        </label>
      ) : null}
      {read.loadError !== null ? <LoadFailed text={read.loadError} onRetry={read.retry} /> : sales === null ? <LoadingLine /> : null}
      {sales !== null && sales.total === 0 ? <p className="text-muted">{t('sell.recent.empty')}</p> : null}
      {sales !== null && sales.rows.length > 0 ? (
        <>
          <DataTable className="max-h-[60vh]">
            <DataTableHead>
              <DataTableRow>
                <DataTableHeaderCell>{t('sell.recent.invoice')}</DataTableHeaderCell>
                <DataTableHeaderCell>{t('sell.recent.when')}</DataTableHeaderCell>
                <DataTableHeaderCell>{t('sell.recent.customer')}</DataTableHeaderCell>
                <DataTableHeaderCell className="text-right">{t('sell.recent.total')}</DataTableHeaderCell>
                {reports ? <DataTableHeaderCell>{t('sell.recent.fbr')}</DataTableHeaderCell> : null}
                <DataTableHeaderCell />
              </DataTableRow>
            </DataTableHead>
            <DataTableBody>
              {sales.rows.map((sale) => {
                const status = fiscalStatusKey(sale);
                return (
                  <DataTableRow key={sale.id} data-testid="recent-sale">
                    <DataTableCell className="font-medium">{sale.invoiceNo}</DataTableCell>
                    <DataTableCell>{formatDateTime(sale.createdAt)}</DataTableCell>
                    <DataTableCell>{sale.customerName ?? '-'}</DataTableCell>
                    <DataTableCell className="text-right">
                      <div>{formatRupees(sale.total)}</div>
                      {sale.returnedAmount > 0 ? (
                        <div className="text-xs text-muted">{t('sell.recent.returned', { amount: formatRupees(sale.returnedAmount) })}</div>
                      ) : null}
                    </DataTableCell>
                    {reports ? <DataTableCell>{status === null ? '-' : t(status)}</DataTableCell> : null}
                    <DataTableCell>
                      <div className="flex items-center justify-end gap-1">
                        {sale.fiscalStatus === 'accepted' ? (
                          <Button variant="ghost" size="sm" onClick={() => onReprint(sale, 'escpos')}>
                            {t('sell.recent.printFbr')}
                          </Button>
                        ) : null}
                        <Button
                          variant="ghost"
                          size="sm"
                          aria-label={t('sell.recent.reprint', { invoice: sale.invoiceNo })}
                          title={t('sell.recent.reprint', { invoice: sale.invoiceNo })}
                          onClick={() => onReprint(sale, 'escpos')}
                        >
                          <Printer size={14} />
                        </Button>
                        <Button variant="ghost" size="sm" onClick={() => onReprint(sale, 'a4')}>
                          {t('sell.recent.a4')}
                        </Button>
                        <Button variant="secondary" size="sm" onClick={() => onReturn(sale)}>
                          {t('sell.recent.return')}
                        </Button>
                      </div>
                    </DataTableCell>
                  </DataTableRow>
                );
              })}
            </DataTableBody>
          </DataTable>
          <Pager page={page} pageSize={RECENT_SALES_PAGE} total={sales.total} onPage={setPage} />
        </>
      ) : null}
    </DialogPanel>
  );
}
