// The shop's calendar for the year of documents: local days in Asia/Karachi (UTC+5 all year,
// no daylight saving), each open from 09:00 to 23:00. Offsets are fixed rather than read from
// the runtime's zone, so the same options give the same rows whatever TZ the generator runs in.
import { DAY_MS } from '../../stock';

const HOUR_MS = 3_600_000;
const ZONE_OFFSET_MS = 5 * HOUR_MS;
export const OPENS_MS = 9 * HOUR_MS;
export const CLOSES_MS = 23 * HOUR_MS;

/** The local midnight of the day `at` falls in. */
export function localMidnight(at: number): number {
  return Math.floor((at + ZONE_OFFSET_MS) / DAY_MS) * DAY_MS - ZONE_OFFSET_MS;
}

/** Every local midnight from `start` on whose shop hours end by `end`. */
export function shopDays(start: number, end: number): number[] {
  const days: number[] = [];
  let day = localMidnight(start);
  if (day < start) day += DAY_MS;
  for (; day + CLOSES_MS <= end; day += DAY_MS) days.push(day);
  return days;
}

/** A time in the shop hours of `day`, `share` of the way through them (0 ≤ share < 1). */
export function inShopHours(day: number, share: number): number {
  return day + OPENS_MS + Math.floor(share * (CLOSES_MS - OPENS_MS));
}

/** The index in `days` of the day `at` falls in (`days` consecutive local midnights). */
export function dayIndex(days: readonly number[], at: number): number {
  return Math.round((localMidnight(at) - days[0]) / DAY_MS);
}
