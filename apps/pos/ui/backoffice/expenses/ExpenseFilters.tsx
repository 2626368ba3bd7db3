// The expenses screen's filters: the period, one category or all, and whether cancelled
// expenses are listed.
import { useLookup } from '../../kit/translate/use_lookup';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { PERIOD_KINDS } from '../periods/period';
import { PeriodPicker } from '../periods/PeriodPicker';
import type { ExpenseCategory } from './expense_categories';
import type { ExpensesFilter } from './use_expenses_page';

export interface ExpenseFiltersProps {
  filter: ExpensesFilter;
  categories: readonly ExpenseCategory[];
  onChange(filter: ExpensesFilter): void;
}

export function ExpenseFilters({ filter, categories, onChange }: ExpenseFiltersProps) {
  const t = useLookup();
  return (
    <div className="flex flex-wrap items-end gap-5">
      <PeriodPicker kinds={PERIOD_KINDS} value={filter.period} onChange={(period) => onChange({ ...filter, period })} />
      <Field id="expense-filter-category" label={t('expenses.columns.category')}>
        <SelectBox
          id="expense-filter-category"
          value={filter.categoryId}
          onChange={(e) => onChange({ ...filter, categoryId: e.target.value })}
        >
          <option value="">{t('expenses.allCategories')}</option>
          {categories.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </SelectBox>
      </Field>
      <CheckboxField
        checked={filter.showCancelled}
        onCheckedChange={(showCancelled) => onChange({ ...filter, showCancelled })}
        label={t('expenses.showCancelled')}
      />
    </div>
  );
}
