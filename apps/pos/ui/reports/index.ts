// The reports area's public entry: the report views the reports screen shows.

// Sales and profit: the dashboard, the profit and loss statement, product and company sales and
// the other splits of the period's sales.
export { CompanySalesReport, type CompanySalesReportProps } from './sales/CompanySalesReport';
export { DashboardReport, type DashboardReportProps } from './sales/DashboardReport';
export type { DashboardLink } from './sales/DashboardAlerts';
export type { LowStockRow, ReorderReader } from './sales/dashboard_summary';
export { ProductSalesReport, type ProductSalesReportProps } from './sales/ProductSalesReport';
export { ProfitLossReport } from './sales/ProfitLossReport';
export { SalesByReport } from './sales/SalesByReport';

// Stock and purchasing: what the stock is worth, what to reorder, what is expiring, what was bought.
export { lastSupplierAndBuyUnit, type SupplierAndBuyUnit } from './stock/last_supplier';
export { purchasesBySupplier, type SupplierPurchasesRow } from './stock/purchases_by_supplier';
export { reorderReport } from './stock/reorder_report';
export { inBuyUnits, orderQuantityText, suggestedOrder, type BuyUnit, type ReorderRow, type ReorderSupplier } from './stock/reorder_row';
export { stockValuation, type StockValueRow } from './stock/stock_valuation';
export { ExpiryReportView } from './stock/ExpiryReportView';
export { PurchasesBySupplierReport } from './stock/PurchasesBySupplierReport';
export { ReorderReport } from './stock/ReorderReport';
export { StockValuationReport } from './stock/StockValuationReport';
