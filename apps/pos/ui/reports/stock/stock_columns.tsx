// The columns of the stock valuation, the expiry report and purchases by supplier: what the
// screen table, the workbook and the printout show for each row.
import type { ReportColumn } from '../../backoffice';
import { formatQuantity, productLabel } from '../../kit/format';
import type { Lookup } from '../../kit/translate/use_lookup';
import { formatExpiry, type ExpiryReportRow } from '../../stock';
import type { SupplierPurchasesRow } from './purchases_by_supplier';
import type { StockValueRow } from './stock_valuation';

/** A count that should stand out when above 0, and a dash when there is none. */
export function markedCount(value: number, colour: 'text-danger' | 'text-warn-ink', text: string = String(value)) {
  return value > 0 ? <span className={colour}>{text}</span> : <span className="text-muted">-</span>;
}

export function valuationColumns(t: Lookup): ReportColumn<StockValueRow>[] {
  return [
    { header: t('reports.stock.medicine'), value: (r) => productLabel(r.name, r.strength), width: 30 },
    { header: t('reports.stock.company'), value: (r) => r.manufacturer, width: 20 },
    { header: t('reports.stock.onHand'), value: (r) => r.qtyOnHand, format: 'number' },
    { header: t('reports.stock.unit'), value: (r) => r.baseUnitName },
    { header: t('reports.stock.expired'), value: (r) => r.qtyExpired, format: 'number', render: (r) => markedCount(r.qtyExpired, 'text-danger') },
    { header: t('reports.stock.atCost'), value: (r) => r.costValue, format: 'rs', total: true },
    { header: t('reports.stock.atMrp'), value: (r) => r.mrpValue, format: 'rs', total: true },
  ];
}

export function expiryColumns(t: Lookup): ReportColumn<ExpiryReportRow>[] {
  return [
    { header: t('reports.expiry.medicine'), value: (r) => productLabel(r.productName, r.strength), width: 30 },
    { header: t('reports.expiry.batch'), value: (r) => r.batchNo },
    {
      header: t('reports.expiry.expiry'),
      value: (r) => formatExpiry(r.expiry),
      render: (r) => <span className={r.bucket === 'expired' ? 'text-danger' : undefined}>{formatExpiry(r.expiry)}</span>,
    },
    {
      header: t('reports.expiry.onHand'),
      value: (r) => formatQuantity(r.qtyOnHand, r.baseUnitName, [{ name: r.packUnitName, factor: r.packFactor }]),
      width: 20,
    },
    { header: t('reports.expiry.supplier'), value: (r) => r.supplierName ?? '', width: 20 },
    { header: t('reports.expiry.atCost'), value: (r) => r.costValue, format: 'rs', total: true },
    { header: t('reports.expiry.atMrp'), value: (r) => r.mrpValue, format: 'rs', total: true },
  ];
}

export function purchasesColumns(t: Lookup): ReportColumn<SupplierPurchasesRow>[] {
  return [
    { header: t('reports.purchases.supplier'), value: (r) => r.name, width: 26 },
    { header: t('reports.purchases.bills'), value: (r) => r.bills, format: 'number', total: true },
    { header: t('reports.purchases.unitsBought'), value: (r) => r.qtyBase, format: 'number', total: true },
    { header: t('reports.purchases.bonusUnits'), value: (r) => r.bonusBase, format: 'number', total: true },
    { header: t('reports.purchases.billed'), value: (r) => r.amount, format: 'paisa', total: true },
    { header: t('reports.purchases.paid'), value: (r) => r.payments, format: 'paisa', total: true },
    { header: t('reports.purchases.returns'), value: (r) => r.returns, format: 'paisa', total: true },
    { header: t('reports.purchases.balance'), value: (r) => r.balance, format: 'paisa', total: true },
  ];
}
