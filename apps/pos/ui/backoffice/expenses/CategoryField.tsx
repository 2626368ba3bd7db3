// The add-expense dialog's category choice: the select, "Add category" with its inline row
// (a name that is already there, in any letter case, just selects that one), and the chosen
// category's remove button with its inline question.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { SelectBox } from '../../kit/ui/SelectBox';
import { addExpenseCategory, removeExpenseCategory, type ExpenseCategory } from './expense_categories';
import { NewCategoryRow } from './NewCategoryRow';
import { RemoveCategoryRow } from './RemoveCategoryRow';
import { withCategory } from './use_expense_categories';

export interface CategoryFieldProps {
  categories: readonly ExpenseCategory[];
  onCategories(next: ExpenseCategory[]): void;
  value: string;
  onChange(categoryId: string): void;
  error?: string;
}

export function CategoryField({ categories, onCategories, value, onChange, error }: CategoryFieldProps) {
  const t = useLookup();
  const [inline, setInline] = useState<'add' | 'remove' | null>(null);
  const chosen = categories.find((c) => c.id === value);

  const add = async (name: string) => {
    const same = categories.find((c) => c.name.toLowerCase() === name.toLowerCase());
    if (same === undefined) {
      const { ctx, user } = requireSignedIn();
      const added = await addExpenseCategory(ctx, user, { name });
      onCategories(withCategory(categories, added));
      onChange(added.id);
    } else {
      onChange(same.id);
    }
    setInline(null);
  };
  const remove = async () => {
    if (chosen === undefined) return;
    try {
      const { ctx, user } = requireSignedIn();
      await removeExpenseCategory(ctx, user, chosen.id);
      const rest = categories.filter((c) => c.id !== chosen.id);
      onCategories(rest);
      onChange(rest[0]?.id ?? '');
      toast.success(t('expenses.form.categoryRemoved'));
    } catch (failure) {
      toast.error(errorMessage(failure, t));
    }
    setInline(null);
  };

  return (
    <div className="flex flex-col gap-2">
      <Field id="expense-category" label={t('expenses.columns.category')} error={error}>
        <div className="flex items-center gap-2">
          <SelectBox id="expense-category" className="flex-1" value={value} aria-invalid={error !== undefined} onChange={(e) => onChange(e.target.value)}>
            <option value="">{t('expenses.form.chooseCategory')}</option>
            {categories.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </SelectBox>
          <Button variant="secondary" size="sm" onClick={() => setInline('add')}>
            {t('expenses.form.addCategory')}
          </Button>
          {chosen !== undefined ? (
            <Button variant="ghost" size="sm" onClick={() => setInline('remove')}>
              {t('expenses.form.removeNamed', { name: chosen.name })}
            </Button>
          ) : null}
        </div>
      </Field>
      {inline === 'add' ? <NewCategoryRow onAdd={add} onCancel={() => setInline(null)} /> : null}
      {inline === 'remove' && chosen !== undefined ? (
        <RemoveCategoryRow name={chosen.name} onRemove={remove} onCancel={() => setInline(null)} />
      ) : null}
    </div>
  );
}
