// The expenses screen: the period's expenses with their totals by category, filters, the
// export, and the dialogs that add, cancel and manage categories. Loaded on first use.
import { useState } from 'react';

import { PageHeading } from '../../kit/forms/PageHeading';
import { LoadFailed, LoadingLine } from '../../kit/forms/PageStates';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Pager } from '../../kit/ui/Pager';
import { ExportButton } from '../export/ExportButton';
import { periodLabel } from '../periods/period';
import { AddExpenseDialog } from './AddExpenseDialog';
import { CancelExpenseDialog } from './CancelExpenseDialog';
import { CategoriesDialog } from './CategoriesDialog';
import { expenseColumns } from './expense_columns';
import { exportExpenses, type ExpenseRow } from './expense_reads';
import { ExpenseChips } from './ExpenseChips';
import { ExpenseFilters } from './ExpenseFilters';
import { ExpenseTable } from './ExpenseTable';
import { EXPENSE_PAGE_SIZE, expenseFilter, useExpensesPage, type ExpensesFilter } from './use_expenses_page';

type Open = { dialog: 'add' } | { dialog: 'categories' } | { dialog: 'cancel'; row: ExpenseRow } | null;

export function ExpensesPage() {
  const t = useLookup();
  const [filter, setFilterState] = useState<ExpensesFilter>({ period: { kind: 'today', custom: { from: '', to: '' } }, categoryId: '', showCancelled: false });
  const [page, setPage] = useState(1);
  const [open, setOpen] = useState<Open>(null);
  const view = useExpensesPage(filter, page);
  const setFilter = (next: ExpensesFilter) => {
    setFilterState(next);
    setPage(1);
  };
  const close = () => setOpen(null);

  return (
    <div className="flex flex-col gap-5 p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <PageHeading title={t('expenses.title')} subtitle={periodLabel(view.period)} />
        <div className="flex items-center gap-2">
          <ExportButton
            fileName={t('expenses.title')}
            title={t('expenses.title')}
            columns={expenseColumns(t)}
            rows={view.rows ?? []}
            exportRows={() => exportExpenses(requireDomainContext(), expenseFilter(filter))}
          />
          <Button variant="secondary" onClick={() => setOpen({ dialog: 'categories' })}>
            {t('expenses.categories')}
          </Button>
          <Button onClick={() => setOpen({ dialog: 'add' })}>{t('expenses.add')}</Button>
        </div>
      </div>
      <ExpenseFilters filter={filter} categories={view.categories} onChange={setFilter} />
      {view.summary !== null ? <ExpenseChips summary={view.summary} /> : null}
      {view.loadError !== null ? (
        <LoadFailed text={view.loadError} onRetry={view.retry} />
      ) : view.rows === null ? (
        <LoadingLine />
      ) : view.rows.length === 0 ? (
        <p className="text-muted">{t('expenses.empty')}</p>
      ) : (
        <>
          <ExpenseTable rows={view.rows} onCancel={(row) => setOpen({ dialog: 'cancel', row })} />
          <Pager page={page} pageSize={EXPENSE_PAGE_SIZE} total={view.total} onPage={setPage} />
        </>
      )}
      <AddExpenseDialog open={open?.dialog === 'add'} onClose={close} />
      <CategoriesDialog open={open?.dialog === 'categories'} onClose={close} />
      <CancelExpenseDialog row={open?.dialog === 'cancel' ? open.row : null} onClose={close} />
    </div>
  );
}
