// One page of expenses: a cancelled one is dimmed, its amount struck through, with a badge
// whose tooltip says why, who and when; an active one can be cancelled.
import { formatDate, formatDateTime, formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { cn } from '../../kit/ui/cn';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import type { ExpenseRow } from './expense_reads';

function cancelTip(row: ExpenseRow): string {
  return [row.cancelReason ?? '', row.cancelledByName ?? '', row.cancelledAt === null ? '' : formatDateTime(row.cancelledAt)]
    .filter((part) => part !== '')
    .join(' · ');
}

export function ExpenseTable({ rows, onCancel }: { rows: readonly ExpenseRow[]; onCancel(row: ExpenseRow): void }) {
  const t = useLookup();
  return (
    <DataTable>
      <DataTableHead>
        <DataTableRow>
          <DataTableHeaderCell>{t('expenses.columns.date')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('expenses.columns.category')}</DataTableHeaderCell>
          <DataTableHeaderCell className="text-right">{t('expenses.columns.amount')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('expenses.columns.paidFrom')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('expenses.columns.note')}</DataTableHeaderCell>
          <DataTableHeaderCell>{t('expenses.columns.recordedBy')}</DataTableHeaderCell>
          <DataTableHeaderCell />
        </DataTableRow>
      </DataTableHead>
      <DataTableBody>
        {rows.map((row) => {
          const cancelled = row.cancelledAt !== null;
          return (
            <DataTableRow key={row.id} className={cn(cancelled && 'opacity-60')}>
              <DataTableCell>{formatDate(row.expenseDate)}</DataTableCell>
              <DataTableCell>{row.categoryName}</DataTableCell>
              <DataTableCell className="text-right tabular-nums">
                <span className={cn(cancelled && 'line-through')}>{formatRupees(row.amount)}</span>
                {cancelled ? (
                  <Badge variant="neutral" className="ml-2" title={cancelTip(row)}>
                    {t('expenses.status.cancelled')}
                  </Badge>
                ) : null}
              </DataTableCell>
              <DataTableCell>{row.paymentAccountName === '' ? '-' : row.paymentAccountName}</DataTableCell>
              <DataTableCell className="max-w-56 truncate" title={row.note}>
                {row.note === '' ? '-' : row.note}
              </DataTableCell>
              <DataTableCell>{row.userName}</DataTableCell>
              <DataTableCell className="text-right">
                {cancelled ? null : (
                  <Button variant="ghost" size="sm" onClick={() => onCancel(row)}>
                    {t('expenses.columns.cancel')}
                  </Button>
                )}
              </DataTableCell>
            </DataTableRow>
          );
        })}
      </DataTableBody>
    </DataTable>
  );
}
