// The expiry table's columns: medicine, batch, expiry with how long ago or how soon, stock in
// the product's units, its cost and MRP value (totalled), the supplier, and on screen the
// batch's actions.
import type { ReactNode } from 'react';

import type { ReportColumn } from '../../backoffice';
import type { Translate } from '../../data';
import { formatQuantity, productLabel } from '../../kit/format';
import { formatExpiry, type ExpiryReportRow } from '../../stock';

export function onHandText(row: ExpiryReportRow): string {
  const units = row.packFactor > 1 ? [{ name: row.packUnitName, factor: row.packFactor }] : [];
  return formatQuantity(row.qtyOnHand, row.baseUnitName, units);
}

export function expiryColumns(t: Translate & ((key: string, args?: Record<string, unknown>) => string), actions: (row: ExpiryReportRow) => ReactNode): ReportColumn<ExpiryReportRow>[] {
  const when = (row: ExpiryReportRow) =>
    row.bucket === 'expired' ? t('expiry.expiredAgo', { days: -row.daysLeft }) : t('expiry.daysLeft', { days: row.daysLeft });
  return [
    {
      header: t('expiry.columns.medicine'),
      value: (row) => productLabel(row.productName, row.strength),
      width: 32,
      render: (row) => (
        <div>
          <div className="font-medium">{productLabel(row.productName, row.strength)}</div>
          {row.manufacturer !== '' ? <div className="text-xs text-muted">{row.manufacturer}</div> : null}
        </div>
      ),
    },
    { header: t('expiry.columns.batch'), value: (row) => row.batchNo },
    {
      header: t('expiry.columns.expiry'),
      value: (row) => `${formatExpiry(row.expiry)} ${when(row)}`,
      width: 26,
      render: (row) => (
        <span className={row.bucket === 'expired' ? 'text-danger' : 'text-warn-ink'}>
          {formatExpiry(row.expiry)} <span className="text-xs">{when(row)}</span>
        </span>
      ),
    },
    { header: t('expiry.columns.onHand'), value: onHandText, width: 20 },
    { header: t('expiry.columns.costValue'), value: (row) => row.costValue, format: 'rs', total: true },
    { header: t('expiry.columns.mrpValue'), value: (row) => row.mrpValue, format: 'rs', total: true },
    { header: t('expiry.columns.supplier'), value: (row) => row.supplierName ?? '', width: 22 },
    { header: t('expiry.columns.actions'), value: () => '', screenOnly: true, render: actions },
  ];
}
