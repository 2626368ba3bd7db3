// The customers page's read: one page of customers, the count for the pager and what everyone
// owes, loaded 120 ms after the filter or page last changed (typing and ticking settle first)
// and again whenever the data changes. An answer that comes after a newer request is dropped.
import { useCallback, useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { countCustomers, listCustomers, totalReceivables, type Customer } from './customer_reads';

export const CUSTOMER_PAGE_SIZE = 50;
const LOAD_DELAY_MS = 120;

export interface CustomerListFilter {
  query: string;
  owingOnly: boolean;
  includeInactive: boolean;
}

export interface CustomerList {
  rows: Customer[] | null;
  total: number;
  owed: number | null;
  loadError: string | null;
  retry(): void;
}

export function useCustomerList(filter: CustomerListFilter, page: number): CustomerList {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [state, setState] = useState<Omit<CustomerList, 'retry'>>({ rows: null, total: 0, owed: null, loadError: null });
  const { query, owingOnly, includeInactive } = filter;

  useEffect(() => {
    let gone = false;
    const timer = setTimeout(() => {
      const ctx = requireDomainContext();
      const where = { query, owingOnly, includeInactive };
      Promise.all([
        listCustomers(ctx, { ...where, limit: CUSTOMER_PAGE_SIZE, offset: (page - 1) * CUSTOMER_PAGE_SIZE }),
        countCustomers(ctx, where),
        totalReceivables(ctx),
      ]).then(
        ([rows, total, owed]) => !gone && setState({ rows, total, owed, loadError: null }),
        (error: unknown) => !gone && setState((s) => ({ ...s, loadError: errorMessage(error, t) })),
      );
    }, LOAD_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [query, owingOnly, includeInactive, page, dataVersion, asked, t]);

  const retry = useCallback(() => setAsked((n) => n + 1), []);
  return { ...state, retry };
}
