// Reading the main PC's version refusal, and the countdown to the link's next try.
import { describe, expect, it } from 'vitest';

import { secondsUntil } from './seconds_until';
import { parseVersionMismatch } from './version_mismatch';

describe('parseVersionMismatch', () => {
  it.each([
    // The three refusals as the main PC words them.
    ['This counter runs version 0.2.4; the main PC runs 0.2.5. Update this counter.', { kind: 'updateTo', version: '0.2.5' }],
    ['The main PC runs an older version (0.2.4) than this counter (0.2.5). Update the main PC first.', { kind: 'updateMainFirst' }],
    ["This counter's database version differs from the main PC's (0.2.5). Reinstall the same version on both.", { kind: 'other' }],
    ['THE MAIN PC RUNS 1.10.0-rc.2. UPDATE THIS COUNTER', { kind: 'updateTo', version: '1.10.0-rc.2' }],
    ['versions differ; update the main pc first', { kind: 'updateMainFirst' }],
    ['the main PC runs version 2. Update this counter', { kind: 'other' }],
    ['', { kind: 'other' }],
  ])('%s', (message, want) => {
    expect(parseVersionMismatch(message)).toEqual(want);
  });
});

describe('secondsUntil', () => {
  it('rounds up to whole seconds, never below 0, and is null without a planned try', () => {
    const cases: [number | null, number, number | null][] = [
      [10_000, 7_500, 3],
      [10_000, 9_999, 1],
      [10_000, 10_000, 0],
      [10_000, 12_000, 0],
      [null, 12_000, null],
    ];
    for (const [retryAt, now, want] of cases) expect(secondsUntil(retryAt, now), `${retryAt} at ${now}`).toBe(want);
  });
});
