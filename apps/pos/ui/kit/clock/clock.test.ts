// The clock guard's verdicts from injected clocks, and how gaps and times are worded.
import { beforeEach, describe, expect, it } from 'vitest';

import { formatClockGap, formatPakistanTime } from './clock_format';
import {
  checkClock,
  clockGuard,
  configureClockGuard,
  DEFAULT_CLOCK_PROBLEM,
  resetClockGuard,
  setNetworkTimeAnchor,
} from './clock_guard';
import { clockNow, clockOffset, setClockOffset } from './clock_now';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const STEADY = 50_000;
const PKT = -300;

describe('checkClock', () => {
  beforeEach(() => resetClockGuard(NOW, STEADY));

  it.each([
    ['network 3 minutes ahead', 180_000, PKT, { issue: { kind: 'off', skewMs: 180_000, realMs: NOW + 180_000 }, verified: false }],
    ['network 3 minutes behind', -180_000, PKT, { issue: { kind: 'off', skewMs: -180_000, realMs: NOW - 180_000 }, verified: false }],
    ['network 90 s ahead', 90_000, PKT, { issue: null, verified: true, realMs: NOW + 90_000 }],
    ['right time in UTC+4', 0, -240, { issue: { kind: 'zone' }, verified: true, realMs: NOW }],
  ] as const)('%s', (_name, skew, zone, expected) => {
    setNetworkTimeAnchor(NOW + skew, STEADY);
    expect(checkClock(NOW, STEADY, zone)).toMatchObject(expected);
  });

  it('reports a forward jump without network time on a main PC only', () => {
    const jumped = checkClock(NOW + 300_000 + 1_000, STEADY + 1_000, PKT);
    expect(jumped).toEqual({ issue: { kind: 'jumped', aheadMs: 300_000 }, verified: null, realMs: null });
    expect(checkClock(NOW + 60_000 + 1_000, STEADY + 1_000, PKT).issue).toBeNull();
    expect(checkClock(NOW - 3_600_000, STEADY + 1_000, PKT).issue).toBeNull();
    configureClockGuard({ counter: true, counterOffsetMs: 0, describe: null });
    expect(checkClock(NOW + 300_000 + 1_000, STEADY + 1_000, PKT).issue).toBeNull();
  });

  it('counts a counter offset into this PC time, and a good network answer resets the jump baseline', () => {
    configureClockGuard({ counter: true, counterOffsetMs: 180_000, describe: null });
    setNetworkTimeAnchor(NOW + 180_000, STEADY);
    expect(checkClock(NOW, STEADY, PKT)).toMatchObject({ issue: null, verified: true });

    resetClockGuard(NOW, STEADY);
    setNetworkTimeAnchor(NOW + 300_000, STEADY);
    // The clock was then put right: verified, and the move to the right time is no jump.
    expect(checkClock(NOW + 300_000, STEADY, PKT).verified).toBe(true);
  });

  it("gives the describer's text, or the plain one, as the guard's problem", () => {
    resetClockGuard();
    expect(clockGuard.problem()).toBeNull();
    setNetworkTimeAnchor(Date.now() + 600_000);
    expect(clockGuard.problem()).toBe(DEFAULT_CLOCK_PROBLEM);
    expect(clockGuard.verified()).toBe(false);
    configureClockGuard({ counter: false, counterOffsetMs: 0, describe: (issue) => `issue ${issue.kind}` });
    expect(clockGuard.problem()).toBe('issue off');
  });
});

describe('clock texts and offset', () => {
  it.each([
    [20_000, '1 minute'],
    [0, '1 minute'],
    [-150_000, '3 minutes'],
    [90 * 60_000, '2 hours'],
    [89 * 60_000, '1 hour'],
    [50 * 3_600_000, '2 days'],
  ])('formatClockGap(%i) is %s', (ms, text) => {
    expect(formatClockGap(ms)).toBe(text);
  });

  it('shows the real time in Pakistan whatever the local zone', () => {
    const text = formatPakistanTime(NOW);
    expect(text).toContain('2026');
    expect(text).toMatch(/1:00/);
  });

  it.each([
    [1234.9, 1234],
    [-1234.9, -1234],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
  ])('setClockOffset(%d) keeps %d', (value, kept) => {
    setClockOffset(value);
    expect(clockOffset()).toBe(kept);
    const before = Date.now();
    expect(clockNow() - kept).toBeGreaterThanOrEqual(before);
    setClockOffset(0);
  });
});
