// The suppliers tab's read: one page of suppliers with their balances, the count for the pager
// and the total payable, loaded together whenever the search, the page or the data changes. An
// answer that comes after a newer request is dropped.
import { useCallback, useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { countSuppliers, listSuppliersWithBalance, totalPayable, type SupplierWithBalance } from '../suppliers/supplier_reads';

export const SUPPLIER_PAGE_SIZE = 50;

export interface SupplierList {
  rows: SupplierWithBalance[] | null;
  total: number;
  payable: number | null;
  loadError: string | null;
  retry(): void;
}

/** `page` is 1-based. */
export function useSupplierList(search: string, page: number): SupplierList {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [state, setState] = useState<Omit<SupplierList, 'retry'>>({ rows: null, total: 0, payable: null, loadError: null });

  useEffect(() => {
    let gone = false;
    const ctx = requireDomainContext();
    setState((s) => ({ ...s, loadError: null }));
    Promise.all([
      listSuppliersWithBalance(ctx, { search, limit: SUPPLIER_PAGE_SIZE, offset: (page - 1) * SUPPLIER_PAGE_SIZE }),
      countSuppliers(ctx, { search }),
      totalPayable(ctx),
    ]).then(
      ([rows, total, payable]) => !gone && setState({ rows, total, payable, loadError: null }),
      (error: unknown) => !gone && setState((s) => ({ ...s, loadError: errorMessage(error, t) })),
    );
    return () => {
      gone = true;
    };
  }, [search, page, dataVersion, asked, t]);

  const retry = useCallback(() => setAsked((n) => n + 1), []);
  return { ...state, retry };
}
