// What the recent sales list covers and how a sale's fiscal state reads in it.
import type { SaleListRow } from '../sale_list';

export const RECENT_SALES_PAGE = 50;
export const RECENT_FISCAL_FILTERS = ['all', 'accepted', 'pending', 'rejected', 'needs_check'] as const;
export type RecentFiscalFilter = (typeof RECENT_FISCAL_FILTERS)[number];

/** Local midnight six days before today: today and the six days before it. */
export function recentSalesFrom(now: number): number {
  const day = new Date(now);
  day.setHours(0, 0, 0, 0);
  day.setDate(day.getDate() - 6);
  return day.getTime();
}

/** The text key of the "FBR" column, or null for "-". */
export function fiscalStatusKey(row: Pick<SaleListRow, 'fiscalStatus' | 'fiscalTestMode'>): string | null {
  if (row.fiscalStatus === null) return null;
  if (row.fiscalTestMode) return 'sell.recent.status.test';
  switch (row.fiscalStatus) {
    case 'accepted':
    case 'rejected':
    case 'needs_check':
      return `sell.recent.status.${row.fiscalStatus}`;
    case 'queued':
    case 'sending':
      return 'sell.recent.status.pending';
    default:
      return null;
  }
}
