// The inventory page's reads: one page of products with their count for the header and the
// pager, for the filters and page shown (none while other filters load), and the three stock
// tabs' counts (read together under the other filters, so a tab switch keeps them).
// Read again whenever the data changes, except while one of the page's dialogs is open: the
// list catches up once it closes. A failed reload keeps the rows already shown.
import { useEffect, useState } from 'react';

import { useDataVersion } from '../../kit/store/hooks';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { joinReads, useKeyedRead } from '../../kit/store/use_keyed_read';
import {
  countInventory,
  countInventoryTabs,
  DEFAULT_PAGE_SIZE,
  listInventory,
  type InventoryFilters,
  type InventoryRow,
  type InventoryTabCounts,
  type StockFilter,
} from '../../stock';

export const INVENTORY_PAGE_SIZE = DEFAULT_PAGE_SIZE;

export type TabCounts = InventoryTabCounts;

export interface InventoryList {
  /** The filters' page of products; null while it loads. */
  rows: InventoryRow[] | null;
  total: number;
  tabCounts: TabCounts | null;
  loading: boolean;
  loadError: string | null;
  retry(): void;
}

/** The filters without paging or a stock tab: what every count and the page share. */
export type InventoryWhere = Omit<InventoryFilters, 'stockFilter' | 'limit' | 'offset' | 'now'> & { stockFilter: StockFilter };

async function readPage(where: InventoryWhere, page: number): Promise<{ rows: InventoryRow[]; total: number }> {
  const ctx = requireDomainContext();
  const shared = { ...where, now: ctx.clock.now() };
  const [rows, total] = await Promise.all([
    listInventory(ctx, { ...shared, limit: INVENTORY_PAGE_SIZE, offset: (page - 1) * INVENTORY_PAGE_SIZE }),
    countInventory(ctx, shared),
  ]);
  return { rows, total };
}

async function readTabCounts(where: InventoryWhere): Promise<TabCounts> {
  const ctx = requireDomainContext();
  return countInventoryTabs(ctx, { ...where, now: ctx.clock.now() });
}

export function useInventoryList(where: InventoryWhere, page: number, paused: boolean): InventoryList {
  const dataVersion = useDataVersion();
  const [seenVersion, setSeenVersion] = useState(dataVersion);
  // The filters come as a new object every render: their text is what stands for them.
  const key = JSON.stringify(where);
  const tabsKey = JSON.stringify({ ...where, stockFilter: 'all' });

  useEffect(() => {
    if (!paused) setSeenVersion(dataVersion);
  }, [paused, dataVersion]);

  const products = useKeyedRead(() => readPage(where, page), [key, page], { refresh: [seenVersion] });
  const tabs = useKeyedRead(() => readTabCounts(where), [tabsKey], { refresh: [seenVersion] });
  return {
    rows: products.value?.rows ?? null,
    total: products.value?.total ?? 0,
    tabCounts: tabs.value,
    loading: products.loading,
    ...joinReads(products, tabs),
  };
}
