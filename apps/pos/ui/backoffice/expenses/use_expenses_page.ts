// The expenses screen's reads, 120 ms after the filters or page last changed and again whenever
// the data changes: one page of expenses with the count for the pager (for the filters and page
// shown), the summary (for the period and category shown; none of them while another choice
// loads), and the categories, the defaults seeded first, which no filter changes.
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { joinReads, useKeyedRead } from '../../kit/store/use_keyed_read';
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
  /** The filters' page of expenses; null while it loads. */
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

async function readPage(filter: ExpensesFilter, page: number) {
  const ctx = requireDomainContext();
  const where = expenseFilter(filter);
  const [rows, total] = await Promise.all([
    listExpenses(ctx, { ...where, limit: EXPENSE_PAGE_SIZE, offset: (page - 1) * EXPENSE_PAGE_SIZE }),
    countExpenses(ctx, where),
  ]);
  return { period: { from: where.from, to: where.to }, rows, total };
}

async function readCategories(): Promise<ExpenseCategory[]> {
  const ctx = requireDomainContext();
  await seedExpenseCategories(ctx);
  return listExpenseCategories(ctx);
}

export function useExpensesPage(filter: ExpensesFilter, page: number): ExpensesView {
  const dataVersion = useDataVersion();
  const { kind, custom } = filter.period;
  const { categoryId, showCancelled } = filter;
  const chosen: ExpensesFilter = { period: { kind, custom }, categoryId, showCancelled };
  const options = { refresh: [dataVersion], delayMs: LOAD_DELAY_MS };
  const expenses = useKeyedRead(() => readPage(chosen, page), [kind, custom.from, custom.to, categoryId, showCancelled, page], options);
  const summary = useKeyedRead(() => expenseSummary(requireDomainContext(), expenseFilter(chosen)), [kind, custom.from, custom.to, categoryId], options);
  const categories = useKeyedRead(readCategories, [], { refresh: [dataVersion] });
  return {
    period: expenses.value?.period ?? periodRange(kind, requireDomainContext().clock.now(), custom),
    rows: expenses.value?.rows ?? null,
    total: expenses.value?.total ?? 0,
    summary: summary.value,
    categories: categories.value ?? [],
    ...joinReads(expenses, summary, categories),
  };
}
