// The countdown to a counter link's next try. The retry time is the counter's own clock, so it is
// compared with the page's local clock, never the main PC's.

/** Whole seconds from now to retryAt, rounded up and never below 0; null when no try is planned. */
export function secondsUntil(retryAt: number, now: number): number;
export function secondsUntil(retryAt: number | null, now: number): number | null;
export function secondsUntil(retryAt: number | null, now: number): number | null {
  if (retryAt === null) return null;
  return Math.max(0, Math.ceil((retryAt - now) / 1000));
}
