// The bills tab's reads: one page of bills with their count, for the filter and page shown (none
// while another filter's load), and beside it the number of drafts (all suppliers) and the live
// suppliers, which no filter changes. Both are read again whenever the data changes.
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { joinReads, useKeyedRead } from '../../kit/store/use_keyed_read';
import { listSuppliers, type Supplier } from '../suppliers/supplier_reads';
import { countPurchases, listPurchases, type Purchase } from './purchase_reads';

export const BILL_PAGE_SIZE = 50;

export type BillStatus = 'all' | 'draft' | 'posted';

export interface BillFilter {
  status: BillStatus;
  /** "" for all suppliers. */
  supplierId: string;
  /** 1-based. */
  page: number;
}

export const FIRST_BILL_PAGE: BillFilter = { status: 'all', supplierId: '', page: 1 };

/** The filter as the bill reads take it. */
export function billWhere(filter: BillFilter): { status?: 'draft' | 'posted'; supplierId?: string } {
  return {
    ...(filter.status === 'all' ? {} : { status: filter.status }),
    ...(filter.supplierId === '' ? {} : { supplierId: filter.supplierId }),
  };
}

export interface BillList {
  /** The filter's page of bills; null while it loads. */
  rows: Purchase[] | null;
  total: number;
  drafts: number | null;
  suppliers: Supplier[];
  loadError: string | null;
  retry(): void;
}

async function readPage(filter: BillFilter): Promise<{ rows: Purchase[]; total: number }> {
  const ctx = requireDomainContext();
  const where = billWhere(filter);
  const [rows, total] = await Promise.all([
    listPurchases(ctx, { ...where, limit: BILL_PAGE_SIZE, offset: (filter.page - 1) * BILL_PAGE_SIZE }),
    countPurchases(ctx, where),
  ]);
  return { rows, total };
}

async function readShared(): Promise<{ drafts: number; suppliers: Supplier[] }> {
  const ctx = requireDomainContext();
  const [drafts, suppliers] = await Promise.all([countPurchases(ctx, { status: 'draft' }), listSuppliers(ctx)]);
  return { drafts, suppliers };
}

export function useBillList(filter: BillFilter): BillList {
  const dataVersion = useDataVersion();
  const { status, supplierId, page } = filter;
  const bills = useKeyedRead(() => readPage({ status, supplierId, page }), [status, supplierId, page], { refresh: [dataVersion] });
  const shared = useKeyedRead(readShared, [], { refresh: [dataVersion] });
  return {
    rows: bills.value?.rows ?? null,
    total: bills.value?.total ?? 0,
    drafts: shared.value?.drafts ?? null,
    suppliers: shared.value?.suppliers ?? [],
    ...joinReads(bills, shared),
  };
}
