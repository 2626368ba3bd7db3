// The suppliers tab's reads: one page of suppliers with their balances and the count for the
// pager, for the search and page shown (none while another search loads), and beside it the
// total payable, which no search changes. Both are read again whenever the data changes.
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { joinReads, useKeyedRead } from '../../kit/store/use_keyed_read';
import { countSuppliers, listSuppliersWithBalance, totalPayable, type SupplierWithBalance } from '../suppliers/supplier_reads';

export const SUPPLIER_PAGE_SIZE = 50;

export interface SupplierList {
  /** The search's page of suppliers; null while it loads. */
  rows: SupplierWithBalance[] | null;
  total: number;
  payable: number | null;
  loadError: string | null;
  retry(): void;
}

async function readPage(search: string, page: number): Promise<{ rows: SupplierWithBalance[]; total: number }> {
  const ctx = requireDomainContext();
  const [rows, total] = await Promise.all([
    listSuppliersWithBalance(ctx, { search, limit: SUPPLIER_PAGE_SIZE, offset: (page - 1) * SUPPLIER_PAGE_SIZE }),
    countSuppliers(ctx, { search }),
  ]);
  return { rows, total };
}

const readPayable = () => totalPayable(requireDomainContext());

/** `page` is 1-based. */
export function useSupplierList(search: string, page: number): SupplierList {
  const dataVersion = useDataVersion();
  const suppliers = useKeyedRead(() => readPage(search, page), [search, page], { refresh: [dataVersion] });
  const payable = useKeyedRead(readPayable, [], { refresh: [dataVersion] });
  return {
    rows: suppliers.value?.rows ?? null,
    total: suppliers.value?.total ?? 0,
    payable: payable.value,
    ...joinReads(suppliers, payable),
  };
}
