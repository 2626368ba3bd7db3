// Expiry dates as batches store them: the epoch milliseconds of 00:00 UTC on the last day of
// the expiry month. A batch sells through that whole day and is expired from the next one on.
// UTC throughout, so every PC reads the same month whatever its time zone.

export const DAY_MS = 86_400_000;

/** The stored expiry of a month 1 to 12: day 0 of the following month, in UTC. */
export function expiryOfMonth(month: number, year: number): number {
  return Date.UTC(year, month, 0);
}

export function isExpired(expiry: number, now: number): boolean {
  return now >= expiry + DAY_MS;
}

/** "MM/YY" of the expiry's UTC month and year. */
export function formatExpiry(expiry: number): string {
  const date = new Date(expiry);
  const month = String(date.getUTCMonth() + 1).padStart(2, '0');
  const year = String(date.getUTCFullYear() % 100).padStart(2, '0');
  return `${month}/${year}`;
}

export type ExpiryBucketName = 'expired' | 'd30' | 'd60' | 'd90' | 'later';

export interface ExpiryBucket {
  bucket: ExpiryBucketName;
  /** Whole days of selling left, counting the expiry day itself; 0 or less once expired. */
  daysLeft: number;
}

export function expiryBucket(expiry: number, now: number): ExpiryBucket {
  const daysLeft = Math.floor((expiry + DAY_MS - now) / DAY_MS);
  if (isExpired(expiry, now)) return { bucket: 'expired', daysLeft };
  if (daysLeft <= 30) return { bucket: 'd30', daysLeft };
  if (daysLeft <= 60) return { bucket: 'd60', daysLeft };
  if (daysLeft <= 90) return { bucket: 'd90', daysLeft };
  return { bucket: 'later', daysLeft };
}
