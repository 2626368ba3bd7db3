// The customers page's reads: one page of customers and the count for the pager, for the filter
// and page shown (none while another filter loads), read 120 ms after the filter or page last
// changed (typing and ticking settle first); and beside it what everyone owes, which no filter
// changes. Both are read again whenever the data changes.
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { joinReads, useKeyedRead } from '../../kit/store/use_keyed_read';
import { countCustomers, listCustomers, totalReceivables, type Customer } from './customer_reads';

export const CUSTOMER_PAGE_SIZE = 50;
const LOAD_DELAY_MS = 120;

export interface CustomerListFilter {
  query: string;
  owingOnly: boolean;
  includeInactive: boolean;
}

export interface CustomerList {
  /** The filter's page of customers; null while it loads. */
  rows: Customer[] | null;
  total: number;
  owed: number | null;
  loadError: string | null;
  retry(): void;
}

async function readPage(where: CustomerListFilter, page: number): Promise<{ rows: Customer[]; total: number }> {
  const ctx = requireDomainContext();
  const [rows, total] = await Promise.all([
    listCustomers(ctx, { ...where, limit: CUSTOMER_PAGE_SIZE, offset: (page - 1) * CUSTOMER_PAGE_SIZE }),
    countCustomers(ctx, where),
  ]);
  return { rows, total };
}

const readOwed = () => totalReceivables(requireDomainContext());

export function useCustomerList(filter: CustomerListFilter, page: number): CustomerList {
  const dataVersion = useDataVersion();
  const { query, owingOnly, includeInactive } = filter;
  const customers = useKeyedRead(() => readPage({ query, owingOnly, includeInactive }, page), [query, owingOnly, includeInactive, page], {
    refresh: [dataVersion],
    delayMs: LOAD_DELAY_MS,
  });
  const owed = useKeyedRead(readOwed, [], { refresh: [dataVersion] });
  return {
    rows: customers.value?.rows ?? null,
    total: customers.value?.total ?? 0,
    owed: owed.value,
    ...joinReads(customers, owed),
  };
}
