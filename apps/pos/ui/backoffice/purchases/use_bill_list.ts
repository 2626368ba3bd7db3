// The bills tab's read: one page of bills, their count, the number of drafts (all suppliers)
// and the live suppliers, loaded together whenever the filter, the page or the data changes.
// An answer that comes after a newer request is dropped.
import { useCallback, useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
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
  rows: Purchase[] | null;
  total: number;
  drafts: number | null;
  suppliers: Supplier[];
  loadError: string | null;
  retry(): void;
}

export function useBillList(filter: BillFilter): BillList {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [state, setState] = useState<Omit<BillList, 'retry'>>({ rows: null, total: 0, drafts: null, suppliers: [], loadError: null });
  const { status, supplierId, page } = filter;

  useEffect(() => {
    let gone = false;
    const ctx = requireDomainContext();
    const where = billWhere({ status, supplierId, page });
    setState((s) => ({ ...s, loadError: null }));
    Promise.all([
      listPurchases(ctx, { ...where, limit: BILL_PAGE_SIZE, offset: (page - 1) * BILL_PAGE_SIZE }),
      countPurchases(ctx, where),
      countPurchases(ctx, { status: 'draft' }),
      listSuppliers(ctx),
    ]).then(
      ([rows, total, drafts, suppliers]) => !gone && setState({ rows, total, drafts, suppliers, loadError: null }),
      (error: unknown) => !gone && setState((s) => ({ ...s, loadError: errorMessage(error, t) })),
    );
    return () => {
      gone = true;
    };
  }, [status, supplierId, page, dataVersion, asked, t]);

  const retry = useCallback(() => setAsked((n) => n + 1), []);
  return { ...state, retry };
}
