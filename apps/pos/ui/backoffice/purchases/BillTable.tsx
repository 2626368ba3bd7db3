// The bills of one page: invoice date, supplier, the distributor's invoice number, total and
// status. A row opens its bill on a click, and on Enter or Space when it has the focus.
import type { KeyboardEvent } from 'react';

import { formatDate, formatPaisa } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import type { Purchase } from './purchase_reads';

export interface BillTableProps {
  rows: readonly Purchase[];
  supplierName(id: string): string;
  onOpen(purchaseId: string): void;
}

export function BillTable({ rows, supplierName, onOpen }: BillTableProps) {
  const t = useLookup();
  const onKeyDown = (e: KeyboardEvent, id: string) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    onOpen(id);
  };
  return (
    <DataTable>
      <DataTableHead>
        <DataTableRow>
          <DataTableHeaderCell>{t('purchases.bills.invoiceDate')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('purchases.bills.supplier')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('purchases.bills.invoiceNo')}</DataTableHeaderCell>
          <DataTableHeaderCell className="text-right">{t('purchases.bills.total')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('purchases.bills.status')}</DataTableHeaderCell>
        </DataTableRow>
      </DataTableHead>
      <DataTableBody>
        {rows.map((bill) => (
          <DataTableRow
            key={bill.id}
            tabIndex={0}
            className="cursor-pointer outline-none hover:bg-surface-2 focus-visible:bg-surface-2"
            onClick={() => onOpen(bill.id)}
            onKeyDown={(e) => onKeyDown(e, bill.id)}
          >
            <DataTableCell>{formatDate(bill.invoiceDate)}</DataTableCell>
            <DataTableCell>{supplierName(bill.supplierId)}</DataTableCell>
            <DataTableCell>
              {bill.supplierInvoiceNo !== '' ? bill.supplierInvoiceNo : <span className="text-muted">{t('purchases.bills.noInvoiceNo')}</span>}
            </DataTableCell>
            <DataTableCell className="text-right tabular-nums">{formatPaisa(bill.total)}</DataTableCell>
            <DataTableCell>
              <Badge variant={bill.status === 'posted' ? 'ok' : 'warn'}>{t(`purchases.bills.${bill.status}`)}</Badge>
            </DataTableCell>
          </DataTableRow>
        ))}
      </DataTableBody>
    </DataTable>
  );
}
