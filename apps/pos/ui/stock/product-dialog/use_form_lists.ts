// What the product form offers to choose from: the store's strengths, live manufacturers and
// categories, and the store's default tax for a new product. Read when the form opens and again
// when the form asks (after it created or deleted an entry).
import { useCallback, useEffect, useState } from 'react';

import { readDefaultTaxBps } from '../../kit/store/store_settings';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { listStrengths } from '../products/product_detail';
import { listCategories, listManufacturers, type ReferenceRow } from '../products/reference_lists';

export interface FormLists {
  strengths: string[];
  manufacturers: ReferenceRow[];
  categories: ReferenceRow[];
  defaultTaxBps: number;
}

export function useFormLists(): { lists: FormLists | null; failure: unknown; reload(): void } {
  const [lists, setLists] = useState<FormLists | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    const ctx = requireDomainContext();
    Promise.all([listStrengths(ctx), listManufacturers(ctx), listCategories(ctx), readDefaultTaxBps(ctx)]).then(
      ([strengths, manufacturers, categories, defaultTaxBps]) => {
        if (!live) return;
        setFailure(null);
        setLists({ strengths, manufacturers, categories, defaultTaxBps });
      },
      (error: unknown) => live && setFailure(error),
    );
    return () => {
      live = false;
    };
  }, [round]);

  return { lists, failure, reload: useCallback(() => setRound((n) => n + 1), []) };
}
