// The expenses screen's read: the defaults seeded first, then one page of expenses, the summary,
// the categories and the count together, 120 ms after the filters or page last changed and again
// whenever the data changes. An answer that comes after a newer request is dropped.
import { useCallback, useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { periodRange, type Period } from '../periods/period';
import type { PeriodChoice } from '../periods/PeriodPicker';
import { listExpenseCategories, seedExpenseCategories, type ExpenseCategory } from './expense_categories';
import { countExpenses, expenseSummary, listExpenses, type ExpenseFilter, type ExpenseRow, type ExpenseSummary } from './expense_reads';

export const EXPENSE_PAGE_SIZE = 50;
const LOAD_DELAY_MS = 120;

export interface ExpensesFilter {
  period: PeriodChoice;
  categoryId: string;
  showCancelled: boolean;
}

export interface ExpensesView {
  period: Period;
  rows: ExpenseRow[] | null;
  total: number;
  summary: ExpenseSummary | null;
  categories: ExpenseCategory[];
  loadError: string | null;
  retry(): void;
}

/** The reads' filter for the screen's choices, the period taken on the store's clock now. */
export function expenseFilter(filter: ExpensesFilter): ExpenseFilter {
  const { from, to } = periodRange(filter.period.kind, requireDomainContext().clock.now(), filter.period.custom);
  return { from, to, categoryId: filter.categoryId === '' ? undefined : filter.categoryId, includeCancelled: filter.showCancelled };
}

export function useExpensesPage(filter: ExpensesFilter, page: number): ExpensesView {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [state, setState] = useState<Omit<ExpensesView, 'retry'>>(() => ({
    period: periodRange(filter.period.kind, requireDomainContext().clock.now(), filter.period.custom),
    rows: null,
    total: 0,
    summary: null,
    categories: [],
    loadError: null,
  }));
  const { kind, custom } = filter.period;
  const { categoryId, showCancelled } = filter;

  useEffect(() => {
    let gone = false;
    const timer = setTimeout(() => {
      const ctx = requireDomainContext();
      const where = expenseFilter({ period: { kind, custom }, categoryId, showCancelled });
      const load = async () => {
        await seedExpenseCategories(ctx);
        return Promise.all([
          listExpenses(ctx, { ...where, limit: EXPENSE_PAGE_SIZE, offset: (page - 1) * EXPENSE_PAGE_SIZE }),
          expenseSummary(ctx, where),
          listExpenseCategories(ctx),
          countExpenses(ctx, where),
        ]);
      };
      load().then(
        ([rows, summary, categories, total]) =>
          !gone && setState({ period: { from: where.from, to: where.to }, rows, summary, categories, total, loadError: null }),
        (error: unknown) => !gone && setState((s) => ({ ...s, loadError: errorMessage(error, t) })),
      );
    }, LOAD_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [kind, custom, categoryId, showCancelled, page, dataVersion, asked, t]);

  const retry = useCallback(() => setAsked((n) => n + 1), []);
  return { ...state, retry };
}
