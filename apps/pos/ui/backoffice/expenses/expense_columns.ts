// The expenses export's columns: what the workbook holds for each expense.
import type { Lookup } from '../../kit/translate/use_lookup';
import type { ReportColumn } from '../export/report_column';
import type { ExpenseRow } from './expense_reads';

export function expenseColumns(t: Lookup): ReportColumn<ExpenseRow>[] {
  return [
    { header: t('expenses.columns.date'), value: (r) => r.expenseDate, format: 'date', width: 14 },
    { header: t('expenses.columns.category'), value: (r) => r.categoryName, width: 24 },
    { header: t('expenses.columns.amount'), value: (r) => r.amount, format: 'rs', width: 14 },
    { header: t('expenses.columns.paidFrom'), value: (r) => r.paymentAccountName, width: 18 },
    { header: t('expenses.columns.note'), value: (r) => r.note, width: 32 },
    { header: t('expenses.columns.recordedBy'), value: (r) => r.userName, width: 18 },
    {
      header: t('expenses.columns.status'),
      value: (r) => (r.cancelledAt !== null ? t('expenses.status.cancelled') : t('expenses.status.active')),
      width: 12,
    },
  ];
}
