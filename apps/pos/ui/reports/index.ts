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
