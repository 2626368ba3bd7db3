// The periods every back-office list and report is read for: a choice of days turned into a
// half-open range of epoch milliseconds in local time, and the label shown for it.
import { clockNow } from '../../kit/clock/clock_now';
import { formatDate } from '../../kit/format';

/** [from, to) in epoch milliseconds; `to` is the start of the day after the last day. */
export interface Period {
  from: number;
  to: number;
}

export const PERIOD_KINDS = ['today', 'yesterday', 'week', 'month', 'lastMonth', 'custom'] as const;
export type PeriodKind = (typeof PERIOD_KINDS)[number];

/** Two "YYYY-MM-DD" texts; either may be empty. */
export interface CustomDates {
  from: string;
  to: string;
}

const DAY_MS = 86_400_000;

function localMidnight(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Local midnight of a "YYYY-MM-DD" date, or null when the text is not one. */
export function parseLocalDate(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (match === null) return null;
  // new Date("YYYY-MM-DD") would be midnight UTC, a day off in the evening west of Greenwich
  // and five hours into the day here.
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])).getTime();
}

/** The "YYYY-MM-DD" text of a local calendar day. */
export function localDateText(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

export function periodRange(kind: PeriodKind, now: number = clockNow(), custom: CustomDates = { from: '', to: '' }): Period {
  const d = localMidnight(now);
  const today = new Date(d);
  const monthStart = new Date(today.getFullYear(), today.getMonth(), 1).getTime();
  switch (kind) {
    case 'today':
      return { from: d, to: d + DAY_MS };
    case 'yesterday':
      return { from: d - DAY_MS, to: d };
    case 'week': {
      // Weeks start on Monday; getDay() counts Sunday as 0.
      const back = (today.getDay() + 6) % 7;
      return { from: d - back * DAY_MS, to: d + DAY_MS };
    }
    case 'month':
      return { from: monthStart, to: d + DAY_MS };
    case 'lastMonth':
      return { from: new Date(today.getFullYear(), today.getMonth() - 1, 1).getTime(), to: monthStart };
    case 'custom': {
      const from = parseLocalDate(custom.from) ?? d;
      const chosenTo = parseLocalDate(custom.to);
      const to = chosenTo === null ? d + DAY_MS : chosenTo + DAY_MS;
      // A "To" before "From" reads as the one day "From".
      return { from, to: Math.max(to, from + DAY_MS) };
    }
  }
}

function sameLocalDay(a: number, b: number): boolean {
  return localDateText(a) === localDateText(b);
}

/** "5 Jan 2025", or "1 Mar 2025 – 31 Mar 2025" for several days. */
export function periodLabel(period: Period): string {
  const last = period.to - 1;
  if (sameLocalDay(period.from, last)) return formatDate(period.from);
  return `${formatDate(period.from)} – ${formatDate(last)}`;
}
