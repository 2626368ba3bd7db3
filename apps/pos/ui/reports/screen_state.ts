// The reports screen's remembered and starting state: whether the report list is open (kept in
// page storage) and the custom dates, which start as today's UTC calendar date.
import { parseLocalDate, type CustomDates } from '../backoffice';
import { readText, writeText, type KeyValueStorage } from '../kit/storage/page_storage';

export const NAV_OPEN_KEY = 'qiv.reports.navOpen';

/** Open unless the stored flag says "0"; absent or unreadable counts as open. */
export function readNavOpen(storage?: KeyValueStorage | null): boolean {
  return readText(NAV_OPEN_KEY, storage) !== '0';
}

export function writeNavOpen(open: boolean, storage?: KeyValueStorage | null): void {
  writeText(NAV_OPEN_KEY, open ? '1' : '0', storage);
}

/** Both custom dates as the UTC date of `now`: before 05:00 in Pakistan that is yesterday. */
export function startingCustomDates(now: number): CustomDates {
  const day = new Date(now).toISOString().slice(0, 10);
  return { from: day, to: day };
}

/** True when a custom range cannot be read: a date missing (or not a date) or To before From. */
export function customDatesInvalid(dates: CustomDates): boolean {
  const from = parseLocalDate(dates.from);
  const to = parseLocalDate(dates.to);
  return from === null || to === null || to < from;
}
