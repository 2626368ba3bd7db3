// The categories dialog: add a category, or remove one after an inline question. Expenses
// already saved keep their category's name.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { addExpenseCategory, removeExpenseCategory } from './expense_categories';
import { NewCategoryRow } from './NewCategoryRow';
import { RemoveCategoryRow } from './RemoveCategoryRow';
import { useExpenseCategories, withCategory } from './use_expense_categories';

export function CategoriesDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const t = useLookup();
  const { categories, setCategories, loadError } = useExpenseCategories(open);
  const [asking, setAsking] = useState<string | null>(null);

  const add = async (name: string) => {
    const { ctx, user } = requireSignedIn();
    const added = await addExpenseCategory(ctx, user, { name });
    setCategories(withCategory(categories ?? [], added));
  };
  const remove = async (id: string) => {
    try {
      const { ctx, user } = requireSignedIn();
      await removeExpenseCategory(ctx, user, id);
      setCategories((categories ?? []).filter((c) => c.id !== id));
      toast.success(t('expenses.form.categoryRemoved'));
    } catch (error) {
      toast.error(errorMessage(error, t));
    }
    setAsking(null);
  };

  return (
    <DialogPanel open={open} onOpenChange={(next) => !next && onClose()} title={t('expenses.categories')} className="max-w-[520px]">
      <NewCategoryRow onAdd={add} />
      <FormError text={loadError} />
      {categories === null ? (
        loadError === null ? <LoadingLine /> : null
      ) : categories.length === 0 ? (
        <p className="text-muted">{t('expenses.categoriesDialog.empty')}</p>
      ) : (
        <DataTable>
          <DataTableHead>
            <DataTableRow>
              <DataTableHeaderCell>{t('expenses.columns.category')}</DataTableHeaderCell>
              <DataTableHeaderCell />
            </DataTableRow>
          </DataTableHead>
          <DataTableBody>
            {categories.map((c) => (
              <DataTableRow key={c.id}>
                <DataTableCell>
                  {asking === c.id ? <RemoveCategoryRow name={c.name} onRemove={() => remove(c.id)} onCancel={() => setAsking(null)} /> : c.name}
                </DataTableCell>
                <DataTableCell className="text-right">
                  {asking === c.id ? null : (
                    <Button variant="ghost" size="sm" onClick={() => setAsking(c.id)}>
                      {t('expenses.categoriesDialog.remove')}
                    </Button>
                  )}
                </DataTableCell>
              </DataTableRow>
            ))}
          </DataTableBody>
        </DataTable>
      )}
      <DialogActions>
        <Button variant="secondary" onClick={onClose}>
          {t('common.close')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
