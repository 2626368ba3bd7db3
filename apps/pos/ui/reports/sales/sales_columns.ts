// The columns of the sales reports, on screen and in their workbooks and printouts.
import type { ReportColumn } from '../../backoffice';
import { parseLocalDate } from '../../backoffice';
import { productLabel } from '../../kit/format';
import type { Lookup } from '../../kit/translate/use_lookup';
import type { AccountCollections } from './collections_by_account';
import type { ProductInvoice, ProductSalesRow } from './product_sales';
import type { SalesGroupRow } from './sales_rollups';
import type { CashierSales, CounterSales, DaySales } from './sales_by';

const money = <Row,>(header: string, value: (row: Row) => number): ReportColumn<Row> => ({ header, value, format: 'rs', total: true });
const count = <Row,>(header: string, value: (row: Row) => number): ReportColumn<Row> => ({ header, value, format: 'number', total: true });

export function productColumns(t: Lookup): ReportColumn<ProductSalesRow>[] {
  const head = (key: string) => t(`reports.products.${key}`);
  return [
    { header: head('medicine'), value: (r) => productLabel(r.name, r.strength), width: 30 },
    count(head('sold'), (r) => r.qtySold),
    count(head('returned'), (r) => r.qtyReturned),
    { header: head('unit'), value: (r) => r.baseUnitName },
    money(head('netSales'), (r) => r.netSales),
    money(head('cost'), (r) => r.cost),
    money(head('profit'), (r) => r.profit),
    { header: head('margin'), value: (r) => r.marginPct, format: 'pct' },
  ];
}

export function invoiceColumns(t: Lookup): ReportColumn<ProductInvoice>[] {
  const head = (key: string) => t(`reports.products.${key}`);
  return [
    { header: head('invoice'), value: (r) => r.invoiceNo },
    { header: head('when'), value: (r) => r.createdAt, format: 'datetime' },
    { header: head('cashier'), value: (r) => r.cashierName },
    { header: head('customer'), value: (r) => r.customerName },
    count(head('qty'), (r) => r.qtyBase),
    money(head('amount'), (r) => r.amount),
  ];
}

/** A roll-up's columns under its first header ("Company", "Category" or "Salt"). */
export function groupColumns(t: Lookup, first: string, width?: number): ReportColumn<SalesGroupRow>[] {
  const head = (key: string) => t(`reports.companies.${key}`);
  return [
    { header: first, value: (r) => r.label, width },
    count(head('products'), (r) => r.products),
    money(head('netSales'), (r) => r.netSales),
    money(head('cost'), (r) => r.cost),
    money(head('profit'), (r) => r.profit),
    { header: head('margin'), value: (r) => r.marginPct, format: 'pct' },
  ];
}

const column = (t: Lookup, key: string) => t(`reports.salesBy.columns.${key}`);

export function dayColumns(t: Lookup): ReportColumn<DaySales>[] {
  return [
    { header: column(t, 'day'), value: (r) => parseLocalDate(r.day), format: 'date' },
    count(column(t, 'invoices'), (r) => r.invoices),
    money(column(t, 'gross'), (r) => r.grossSales),
    money(column(t, 'discount'), (r) => r.discount),
    money(column(t, 'returns'), (r) => r.returns),
    money(column(t, 'netSales'), (r) => r.netSales),
    money(column(t, 'profit'), (r) => r.profit),
  ];
}

/** Cashiers and counters share their columns under their own first header. */
export function partyColumns<Row extends CashierSales | CounterSales>(t: Lookup, first: 'cashier' | 'counter'): ReportColumn<Row>[] {
  return [
    { header: column(t, first), value: (r) => r.name },
    count(column(t, 'invoices'), (r) => r.invoices),
    money(column(t, 'discount'), (r) => r.discount),
    money(column(t, 'returns'), (r) => r.returns),
    money(column(t, 'netSales'), (r) => r.netSales),
  ];
}

export function accountColumns(t: Lookup): ReportColumn<AccountCollections>[] {
  return [
    { header: column(t, 'account'), value: (r) => r.name },
    money(column(t, 'sales'), (r) => r.sales),
    money(column(t, 'collections'), (r) => r.collections),
    money(column(t, 'refunds'), (r) => r.refunds),
    money(column(t, 'expenses'), (r) => r.expenses),
    money(column(t, 'supplierPayments'), (r) => r.supplierPayments),
    money(column(t, 'net'), (r) => r.net),
  ];
}
