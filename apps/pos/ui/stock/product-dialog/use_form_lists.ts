// What the product form offers to choose from: the store's live manufacturers and categories and
// its default tax for a new product, read when the form opens and again when the form asks (after
// it created or deleted an entry); and the strengths the store already uses, which walk every
// product and so arrive on their own, without holding the form up (until then the fixed list).
import { useCallback, useEffect, useMemo, useState } from 'react';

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
  const [lists, setLists] = useState<Omit<FormLists, 'strengths'> | null>(null);
  const [strengths, setStrengths] = useState<string[]>([]);
  const [failure, setFailure] = useState<unknown>(null);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    const ctx = requireDomainContext();
    Promise.all([listManufacturers(ctx), listCategories(ctx), readDefaultTaxBps(ctx)]).then(
      ([manufacturers, categories, defaultTaxBps]) => {
        if (!live) return;
        setFailure(null);
        setLists({ manufacturers, categories, defaultTaxBps });
      },
      (error: unknown) => live && setFailure(error),
    );
    return () => {
      live = false;
    };
  }, [round]);

  useEffect(() => {
    let live = true;
    listStrengths(requireDomainContext()).then(
      (found) => live && setStrengths(found),
      () => {}, // the fixed strengths are offered all the same
    );
    return () => {
      live = false;
    };
  }, []);

  const withStrengths = useMemo(() => (lists === null ? null : { ...lists, strengths }), [lists, strengths]);
  return { lists: withStrengths, failure, reload: useCallback(() => setRound((n) => n + 1), []) };
}
