// The clock guard's view of the real time: the last network-time answer anchored to the steady
// clock, the wall-minus-steady baseline that reveals a clock moved forward while the page runs,
// and the verdict checkClock gives from them. One per page.
import type { ContextClockGuard } from '../../data';

export const CLOCK_TOLERANCE_MS = 120_000;
export const PAKISTAN_UTC_OFFSET_MINUTES = -300;
export const LAST_SEEN_SLACK_MS = 600_000;
export const NETWORK_TIME_INTERVAL_MS = 600_000;
export const NETWORK_TIME_MIN_GAP_MS = 60_000;
export const CLOCK_RECHECK_MS = 3_000;
export const LAST_SEEN_RECHECK_MS = 15_000;

export const DEFAULT_CLOCK_PROBLEM = "This computer's date or time is wrong. Fix it in Windows.";

export type ClockIssue =
  | { kind: 'off'; skewMs: number; realMs: number }
  | { kind: 'zone' }
  | { kind: 'jumped'; aheadMs: number };

export interface ClockCheck {
  issue: ClockIssue | null;
  verified: boolean | null;
  realMs: number | null;
}

export type ClockDescriber = (issue: ClockIssue) => string;

export function steadyNow(): number {
  return performance.now();
}

interface ClockGuardState {
  anchor: { realMs: number; steadyAt: number } | null;
  baseline: number;
  counter: boolean;
  counterOffsetMs: number;
  describe: ClockDescriber | null;
}

const state: ClockGuardState = {
  anchor: null,
  baseline: Date.now() - steadyNow(),
  counter: false,
  counterOffsetMs: 0,
  describe: null,
};

export function setNetworkTimeAnchor(realMs: number, steadyAt = steadyNow()): void {
  state.anchor = { realMs, steadyAt };
}

export function configureClockGuard(options: { counter: boolean; counterOffsetMs: number; describe: ClockDescriber | null }): void {
  state.counter = options.counter;
  state.counterOffsetMs = options.counterOffsetMs;
  state.describe = options.describe;
}

/** Forgets the anchor and sets a new baseline (a fresh page; tests). */
export function resetClockGuard(now = Date.now(), steady = steadyNow()): void {
  state.anchor = null;
  state.baseline = now - steady;
  configureClockGuard({ counter: false, counterOffsetMs: 0, describe: null });
}

/**
 * The verdict on this PC's clock. `zoneOffsetMinutes` is the local time-zone offset at `now`
 * (minutes to add to local time to get UTC).
 */
export function checkClock(
  now = Date.now(),
  steady = steadyNow(),
  zoneOffsetMinutes = new Date(now).getTimezoneOffset(),
): ClockCheck {
  const local = now + state.counterOffsetMs;
  if (state.anchor !== null) {
    const real = state.anchor.realMs + (steady - state.anchor.steadyAt);
    const skew = real - local;
    if (Math.abs(skew) > CLOCK_TOLERANCE_MS) {
      return { issue: { kind: 'off', skewMs: skew, realMs: real }, verified: false, realMs: real };
    }
    state.baseline = now - steady;
    const issue: ClockIssue | null = zoneOffsetMinutes !== PAKISTAN_UTC_OFFSET_MINUTES ? { kind: 'zone' } : null;
    return { issue, verified: true, realMs: real };
  }
  const moved = now - steady - state.baseline;
  const issue: ClockIssue | null = !state.counter && moved > CLOCK_TOLERANCE_MS ? { kind: 'jumped', aheadMs: moved } : null;
  return { issue, verified: null, realMs: null };
}

export type ClockGuard = ContextClockGuard;

/** The clock guard every DomainContext carries. */
export const clockGuard: ClockGuard = {
  problem() {
    const { issue } = checkClock();
    if (issue === null) return null;
    return state.describe?.(issue) ?? DEFAULT_CLOCK_PROBLEM;
  },
  verified() {
    return checkClock().verified;
  },
};
