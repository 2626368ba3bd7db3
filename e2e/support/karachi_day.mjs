// The store's day in the browser tests: the shop keeps Pakistan time (UTC+5 all year), so a test
// that writes "today's" rows and then reads "Today" must not straddle a Karachi midnight.
export const HOUR = 3_600_000;
const DAY = 24 * HOUR;
export const KARACHI_OFFSET = 5 * HOUR;

/** 00:00 in Karachi of the day `at` falls in, as epoch ms. */
export function karachiDayStart(at = Date.now()) {
  return Math.floor((at + KARACHI_OFFSET) / DAY) * DAY - KARACHI_OFFSET;
}

/** The next noon in Karachi: far from either midnight of its day. */
export function nextKarachiNoon(now = Date.now()) {
  const noon = karachiDayStart(now) + 12 * HOUR;
  return noon > now ? noon : noon + DAY;
}

/**
 * Returns at once unless a Karachi midnight is less than `withinMs` away; then returns just after
 * it, so that what the test does next happens within one day.
 */
export async function awayFromKarachiMidnight(withinMs = 5 * 60_000) {
  const left = karachiDayStart() + DAY - Date.now();
  if (left < withinMs) await new Promise((resolve) => setTimeout(resolve, left + 1_000));
}
