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
export { buildWorkbook, exportWorkbook, workbookFileName, XLSX_CONTENT_TYPE } from './export/export_workbook';
export { ExportButton, type ExportButtonProps } from './export/ExportButton';
export { printReport, reportHtml } from './export/report_html';
export type { ReportColumn, ReportFormat } from './export/report_column';
export { ReportTable, type ReportTableProps } from './export/ReportTable';
export { saveExport } from './export/save_export';
export { loadSpreadsheetLibrary, type SpreadsheetLibrary } from './export/spreadsheet_library';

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
