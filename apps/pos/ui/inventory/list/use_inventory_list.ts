// The inventory page's read: one page of products, their count for the header and the pager,
// and the three stock tabs' counts (each its own count query with the other filters). Loaded
// again whenever the data changes, except while one of the page's dialogs is open: the list
// catches up once it closes. An answer that comes after a newer request is dropped, and a
// failed load keeps the rows already shown.
import { useCallback, useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { countInventory, DEFAULT_PAGE_SIZE, listInventory, type InventoryFilters, type InventoryRow, type StockFilter } from '../../stock';

export const INVENTORY_PAGE_SIZE = DEFAULT_PAGE_SIZE;

export type TabCounts = Record<Exclude<StockFilter, 'all'>, number>;

export interface InventoryList {
  rows: InventoryRow[] | null;
  total: number;
  tabCounts: TabCounts | null;
  loading: boolean;
  loadError: string | null;
  retry(): void;
}

/** The filters without paging or a stock tab: what every count and the page share. */
export type InventoryWhere = Omit<InventoryFilters, 'stockFilter' | 'limit' | 'offset' | 'now'> & { stockFilter: StockFilter };

export function useInventoryList(where: InventoryWhere, page: number, paused: boolean): InventoryList {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [seenVersion, setSeenVersion] = useState(dataVersion);
  const [asked, setAsked] = useState(0);
  const [state, setState] = useState<Omit<InventoryList, 'retry'>>({ rows: null, total: 0, tabCounts: null, loading: true, loadError: null });
  const key = JSON.stringify(where);

  useEffect(() => {
    if (!paused) setSeenVersion(dataVersion);
  }, [paused, dataVersion]);

  useEffect(() => {
    let gone = false;
    const filters: InventoryWhere = JSON.parse(key);
    const ctx = requireDomainContext();
    const now = ctx.clock.now();
    const shared = { ...filters, now };
    setState((s) => ({ ...s, loading: true }));
    Promise.all([
      listInventory(ctx, { ...shared, limit: INVENTORY_PAGE_SIZE, offset: (page - 1) * INVENTORY_PAGE_SIZE }),
      countInventory(ctx, shared),
      countInventory(ctx, { ...shared, stockFilter: 'low' }),
      countInventory(ctx, { ...shared, stockFilter: 'out' }),
      countInventory(ctx, { ...shared, stockFilter: 'expiring' }),
    ]).then(
      ([rows, total, low, out, expiring]) => !gone && setState({ rows, total, tabCounts: { low, out, expiring }, loading: false, loadError: null }),
      (error: unknown) => !gone && setState((s) => ({ ...s, loading: false, loadError: errorMessage(error, t) })),
    );
    return () => {
      gone = true;
    };
  }, [key, page, seenVersion, asked, t]);

  const retry = useCallback(() => setAsked((n) => n + 1), []);
  return { ...state, retry };
}
