// The back office's public entry: what other areas may use.
export { activePaymentAccounts, listPaymentAccounts, type PaymentAccount, type PaymentAccountType } from './payment-accounts/payment_accounts';
export { PaymentAccountDialog, type PaymentAccountDialogProps } from './payment-accounts/PaymentAccountDialog';
export { PaymentAccountList, type PaymentAccountListProps } from './payment-accounts/PaymentAccountList';
export { createPaymentAccount, setPaymentAccountActive, updatePaymentAccount } from './payment-accounts/payment_account_writes';
export type { PaymentAccountInput } from './payment-accounts/payment_account_input';

// Exports of lists and reports: the column description, the count-first reader, the workbook
// and its save, the A4 printout, the report table and the lone Excel button.
export { EXPORT_ROW_CAP, readForExport, type ExportReader } from './export/read_for_export';
export { buildWorkbook, exportWorkbook, workbookFileName, XLSX_CONTENT_TYPE } from './export/export_workbook';
export { ExportButton, type ExportButtonProps } from './export/ExportButton';
export { printReport, reportHtml } from './export/report_html';
export type { ReportColumn, ReportFormat } from './export/report_column';
export { ReportTable, type ReportTableProps } from './export/ReportTable';
export { saveExport } from './export/save_export';
export { loadSpreadsheetLibrary, type SpreadsheetLibrary } from './export/spreadsheet_library';

// Report periods and the helpers through which reports read and show their figures.
export { localDateText, parseLocalDate, PERIOD_KINDS, periodLabel, periodRange, type CustomDates, type Period, type PeriodKind } from './periods/period';
export { PeriodPicker, type PeriodChoice, type PeriodPickerProps } from './periods/PeriodPicker';
export { costFromRaw, num, percentOf, queryRows } from './periods/query_rows';
export { useDeviceNames, type DeviceNames } from './periods/use_device_names';
export { useReportData, type ReportData } from './periods/use_report_data';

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
