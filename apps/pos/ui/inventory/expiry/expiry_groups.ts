// The expiry screen's groups over the report's rows, the custom number of days and how far
// ahead the report reads. The groups of 30, 60 and 90 days are cumulative and never hold
// expired stock.
import type { ExpiryReportRow } from '../../stock';

export const EXPIRY_GROUPS = ['expired', 'd30', 'd60', 'd90', 'custom', 'all'] as const;
export type ExpiryGroup = (typeof EXPIRY_GROUPS)[number];

export const MIN_CUSTOM_DAYS = 30;
export const MAX_CUSTOM_DAYS = 365;
/** The store's alert days when it has none, and the least the report ever reads ahead. */
export const DEFAULT_ALERT_DAYS = 90;

const WITHIN: Record<'d30' | 'd60' | 'd90', readonly string[]> = {
  d30: ['d30'],
  d60: ['d30', 'd60'],
  d90: ['d30', 'd60', 'd90'],
};

export function inExpiryGroup(row: Pick<ExpiryReportRow, 'bucket' | 'daysLeft'>, group: ExpiryGroup, customDays: number): boolean {
  switch (group) {
    case 'expired':
      return row.bucket === 'expired';
    case 'custom':
      return row.bucket !== 'expired' && row.daysLeft <= customDays;
    case 'all':
      return true;
    default:
      return WITHIN[group].includes(row.bucket);
  }
}

/** The typed custom days when a whole number from 30 to 365, else the store's. */
export function customDaysOf(typed: string, storeDays: number): number {
  const text = typed.trim();
  const days = /^\d+$/.test(text) ? Number(text) : Number.NaN;
  return days >= MIN_CUSTOM_DAYS && days <= MAX_CUSTOM_DAYS ? days : storeDays;
}

/** Days the report reads ahead: enough for the 90-day group, the store's alert and the custom days. */
export function reportWindow(storeDays: number, customDays: number): number {
  return Math.max(DEFAULT_ALERT_DAYS, storeDays, customDays);
}
