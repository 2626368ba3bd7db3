// The reports' public entry: the report views the reports screen mounts.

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
