// The period's total and each category's total with its share, as chips above the list.
import { formatRupees } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { categoryShare } from './expense_input';
import type { ExpenseSummary } from './expense_reads';

const chip = 'rounded-full border border-line bg-surface px-3 py-1 text-[13px] tabular-nums';

export function ExpenseChips({ summary }: { summary: ExpenseSummary }) {
  const t = useLookup();
  return (
    <ul className="flex flex-wrap gap-2" aria-label={t('expenses.total')}>
      <li className={`${chip} font-medium`}>{`${t('expenses.total')} ${formatRupees(summary.total)}`}</li>
      {summary.byCategory.map((c) => (
        <li key={c.categoryName} className={chip}>
          {[c.categoryName, formatRupees(c.total), `${categoryShare(c.total, summary.total)}%`].join(' · ')}
        </li>
      ))}
    </ul>
  );
}
