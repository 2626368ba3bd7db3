// The live categories for a category dialog while it is open, the defaults seeded first (the
// dialog may be the first place anyone opens). The dialog updates the list after its own changes.
import { useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { listExpenseCategories, seedExpenseCategories, type ExpenseCategory } from './expense_categories';

export interface CategoryList {
  categories: ExpenseCategory[] | null;
  setCategories(next: ExpenseCategory[]): void;
  loadError: string | null;
}

export function useExpenseCategories(open: boolean): CategoryList {
  const t = useLookup();
  const [categories, setCategories] = useState<ExpenseCategory[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    let gone = false;
    setCategories(null);
    setLoadError(null);
    const ctx = requireDomainContext();
    seedExpenseCategories(ctx)
      .then(() => listExpenseCategories(ctx))
      .then(
        (list) => !gone && setCategories(list),
        (error: unknown) => !gone && setLoadError(errorMessage(error, t)),
      );
    return () => {
      gone = true;
    };
  }, [open, t]);

  return { categories, setCategories, loadError };
}

/** The list with one more category, in name order as the store lists them. */
export function withCategory(list: readonly ExpenseCategory[], added: ExpenseCategory): ExpenseCategory[] {
  return [...list, added].sort((a, b) => a.name.localeCompare(b.name, 'en', { sensitivity: 'base' }));
}
