// The back office's public entry: what other areas may use.
export { activePaymentAccounts, listPaymentAccounts, type PaymentAccount, type PaymentAccountType } from './payment-accounts/payment_accounts';
export { PaymentAccountDialog, type PaymentAccountDialogProps } from './payment-accounts/PaymentAccountDialog';
export { PaymentAccountList, type PaymentAccountListProps } from './payment-accounts/PaymentAccountList';
export { createPaymentAccount, setPaymentAccountActive, updatePaymentAccount } from './payment-accounts/payment_account_writes';
export type { PaymentAccountInput } from './payment-accounts/payment_account_input';
export { PaymentFields, type PaymentFieldsProps } from './payment-accounts/PaymentFields';
export { useAccountChoice, type AccountChoice } from './payment-accounts/use_account_choice';

// Exports of lists and reports: the column description, the count-first reader, the workbook
// and its save, the A4 printout, the report table and the lone Excel button.
export { EXPORT_ROW_CAP, readForExport, type ExportReader } from './export/read_for_export';
export { buildWorkbook, exportWorkbook, workbookFileName } from './export/export_workbook';
export { ExportButton, type ExportButtonProps } from './export/ExportButton';
export { printReport, reportHtml } from './export/report_html';
export type { ReportColumn, ReportFormat } from './export/report_column';
export { ReportGrid, type ReportGridProps } from './export/ReportGrid';
export { ReportTable, type ReportTableProps } from './export/ReportTable';
export { saveExport } from '../kit/files/save_export';
export { loadSpreadsheetLibrary, XLSX_CONTENT_TYPE, type SpreadsheetLibrary } from '../kit/files/spreadsheet_library';

// Report periods and the helpers through which reports read and show their figures.
export { localDateText, parseLocalDate, PERIOD_KINDS, periodLabel, periodRange, type CustomDates, type Period, type PeriodKind } from './periods/period';
export { PeriodPicker, type PeriodChoice, type PeriodPickerProps } from './periods/PeriodPicker';
export { costFromRaw, num, percentOf, queryRows } from './periods/query_rows';
export { useDeviceNames, type DeviceNames } from './periods/use_device_names';
export { useReportData, type ReportData } from './periods/use_report_data';

// Returns of stock to a supplier: the write, its reads and the credit it proposes.
export { createSupplierReturn } from './supplier-returns/create_supplier_return';
export { suggestedCredit } from './supplier-returns/suggested_credit';
export type { SupplierReturnInput, SupplierReturnLineInput, SupplierReturnReason } from './supplier-returns/supplier_return_input';
export { loadSupplierReturn, returnableBatches, type ReturnableBatch, type SupplierReturn } from './supplier-returns/supplier_return_reads';
export { SupplierReturnDialog, type SupplierReturnDialogProps } from './supplier-returns/SupplierReturnDialog';

// Purchase bills: drafts and their lines, the reads and look-ups of the bill screens, the
// warnings shown before posting, and posting.
export { PurchaseDraftInput, PurchaseLineInput } from './purchases/purchase_input';
export { purchaseLineTotal, type PurchaseLineMoney, type PurchaseLineTotal } from './purchases/purchase_line_total';
export { recomputePurchaseTotals } from './purchases/purchase_totals';
export { addPurchaseLine, createPurchaseDraft, discardPurchaseDraft, removePurchaseLine } from './purchases/purchase_writes';
export {
  countPurchases,
  exportPurchases,
  findInvoiceDuplicates,
  listPurchases,
  loadPurchase,
  loadPurchaseForEdit,
  type InvoiceDuplicate,
  type Purchase,
  type PurchaseFilter,
  type PurchaseForEdit,
  type PurchaseLine,
  type PurchaseLineView,
  type PurchasePage,
  type PurchaseStatus,
  type PurchaseSupplier,
} from './purchases/purchase_reads';
export { knownBatchExpiry, lastPurchasePrice, type LastPurchasePrice } from './purchases/purchase_lookups';
export { purchaseWarnings, type PurchaseWarning, type PurchaseWarningCode } from './purchases/purchase_warnings';
export { postPurchase } from './purchases/purchase_post';

// Suppliers and their ledger: the inputs, the reads with balances, adding and changing
// suppliers, payments to them and money received from them, and the statement's lines.
export { SupplierInput, SupplierPaymentInput, type ValidSupplierInput } from './suppliers/supplier_input';
export {
  countSuppliers,
  listSuppliers,
  listSuppliersWithBalance,
  loadSupplier,
  openingBalanceOf,
  supplierBalance,
  supplierLedgerPage,
  totalPayable,
  type Supplier,
  type SupplierFilter,
  type SupplierLedgerEntry,
  type SupplierWithBalance,
} from './suppliers/supplier_reads';
export { createSupplier, updateSupplier } from './suppliers/supplier_writes';
export {
  paySupplier,
  receiveSupplierRefund,
  recordSupplierPayment,
  type SupplierPayment,
  type SupplierPaymentMode,
} from './suppliers/supplier_payments';
export { supplierEntryKind, supplierStatementLines, type SupplierEntryKind, type SupplierStatementLine } from './suppliers/statement';
export { SupplierDialog, type SupplierDialogProps } from './suppliers/SupplierDialog';
export { SupplierPaymentDialog, type SupplierPaymentDialogProps } from './suppliers/SupplierPaymentDialog';
export { SupplierStatementDialog, type SupplierStatementDialogProps } from './suppliers/SupplierStatementDialog';

// Expenses: the records, their categories, the summary the reports read, and the screen's pieces.
export { addExpenseCategory, listExpenseCategories, removeExpenseCategory, seedExpenseCategories, type ExpenseCategory } from './expenses/expense_categories';
export {
  categoryShare,
  DEFAULT_EXPENSE_CATEGORIES,
  isAfterLocalDay,
  localNoon,
  type CancelExpenseInput,
  type ExpenseCategoryInput,
  type ExpenseInput,
} from './expenses/expense_input';
export { countExpenses, expenseSummary, exportExpenses, listExpenses, loadExpense, type ExpenseFilter, type ExpenseRow, type ExpenseSummary } from './expenses/expense_reads';
export { cancelExpense, recordExpense } from './expenses/expense_writes';

// The cash book: account groups and movement kinds, balances, day rows and entries, and the
// owner's own entries (openings, money put in or taken out, moves, counts).
export { accountGroup, CASH_BOOK_KINDS, type CashBookGroup, type CashBookKind } from './cash-book/cash_book_kinds';
export type { CashCountInput, CashMoveInput, CashOpeningInput, OwnerCashInput } from './cash-book/cash_book_input';
export {
  cashBookDays,
  cashBookEntries,
  cashBookSummary,
  type CashBookAccount,
  type CashBookDay,
  type CashBookEntry,
  type CashBookSummary,
} from './cash-book/cash_book_reads';
export { countCash, moveCash, recordOwnerCash, setCashOpening } from './cash-book/cash_book_writes';
