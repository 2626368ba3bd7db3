// The reports area's public entry: the report ids, and each report's function (its rows for a
// period) and the view the reports screen shows.
export { REPORT_IDS, SNAPSHOT_REPORTS, reportTitleKey, type ReportId } from './report_ids';
export { AllBranchesLink } from './AllBranchesLink';

// Sales and profit: the dashboard, the profit and loss statement, product and company sales and
// the other splits of the period's sales.
export { collectionsByAccount, type AccountCollections } from './sales/collections_by_account';
export { dashboardSummary, openCashByCounter, type CounterCash, type DashboardSummary, type LowStockRow, type ReorderReader } from './sales/dashboard_summary';
export { invoicesOfProduct, productSalesReport, type ProductInvoice, type ProductSalesFilter, type ProductSalesRow } from './sales/product_sales';
export { profitAndLoss, profitAndLossByMonth, type MonthProfitAndLoss, type ProfitAndLoss, type ProfitAndLossByMonth } from './sales/profit_and_loss';
export { salesByCashier, salesByCounter, salesByDay, type CashierSales, type CounterSales, type DaySales } from './sales/sales_by';
export { salesByCategory, salesByCompany, salesBySalt, type SalesGroupRow } from './sales/sales_rollups';
export { handAdjustmentsAtCost, writeoffsAtCost } from './sales/stock_losses';
export { CompanySalesReport, type CompanySalesReportProps } from './sales/CompanySalesReport';
export { DashboardReport, type DashboardReportProps } from './sales/DashboardReport';
export type { DashboardLink } from './sales/DashboardAlerts';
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

// Audit, shifts, transfers and tax: the audit log's rows and filters, the sentence and detail
// of a row and names for its ids; the shifts, transfers and tax reports and their views.
export { AUDIT_AREAS, auditAreas, type AuditArea } from './audit/audit_keys';
export { countAudit, exportAudit, listAudit, type AuditFilters, type AuditRow } from './audit/audit_log';
export { auditActionTitle, auditSentence } from './audit/audit_sentence';
export { auditNames, auditRefs, type AuditNames, type AuditRef } from './audit/audit_names';
export { auditDetailRows, formatAuditValue, humanize, type AuditDetailRow } from './audit/audit_detail';
export { shiftsReport, type ShiftReportRow } from './ops/shifts_report';
export { transfersReport, type TransferBranchRow, type TransfersReport as TransfersReportData } from './ops/transfers_report';
export { taxReport, type TaxRow } from './ops/tax_report';
export { AuditLogReport } from './audit/AuditLogReport';
export { ShiftsReport } from './ops/ShiftsReport';
export { TransfersReport } from './ops/TransfersReport';
export { TaxReport } from './ops/TaxReport';
// Every report's read as its screen sends it, for the benchmarks that open them all.
export { PERIOD_REPORT_READS, SNAPSHOT_REPORT_READS, type PeriodKey, type PeriodReport, type SnapshotReport } from './report_reads_for_benches';
