// The banner's choice of line and the overdue rule it rests on, as tables; and the tax page's
// go-live and print-wait inputs as the services get them.
import { describe, expect, it } from 'vitest';

import { fiscalBannerLine, type FiscalBannerFacts } from './fiscal_banner';
import { isQueueOverdue, type FiscalCounts } from './fiscal_queue';
import { localMinuteMs, localMinuteText } from './tax/local_minute';
import { settingsFormFailure, settingsInput } from './tax/SettingsCard';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const DAY = 86_400_000;
const counts = (c: Partial<FiscalCounts> = {}): FiscalCounts => ({
  queued: 0,
  sending: 0,
  accepted: 0,
  rejected: 0,
  needs_check: 0,
  before_go_live: 0,
  oldestQueuedAt: null,
  ...c,
});

describe('isQueueOverdue', () => {
  it.each([
    ['counts not read yet', null, false],
    ['no queued row', counts(), false],
    ['many queued rows, all younger than a day', counts({ queued: 40, oldestQueuedAt: NOW - DAY + 1 }), false],
    ['the oldest exactly a day old', counts({ queued: 1, oldestQueuedAt: NOW - DAY }), false],
    ['the oldest a day and a millisecond old', counts({ queued: 1, oldestQueuedAt: NOW - DAY - 1 }), true],
    ['an old time but nothing queued', counts({ queued: 0, oldestQueuedAt: NOW - 3 * DAY }), false],
  ])('%s → %s', (_, c, overdue) => {
    expect(isQueueOverdue(c, NOW)).toBe(overdue);
  });
});

describe('fiscalBannerLine', () => {
  const owner: FiscalBannerFacts = { role: 'owner', authority: 'fbr', counts: counts(), sandbox: false, now: NOW };
  const old = { queued: 2, oldestQueuedAt: NOW - DAY - 1 };
  it.each([
    ['nothing to say', owner, null],
    ['sandbox over rejected and needs-check', { ...owner, sandbox: true, counts: counts({ rejected: 2, needs_check: 1 }) }, { key: 'fiscal.banner.testMode' }],
    ['sandbox alone', { ...owner, sandbox: true }, { key: 'fiscal.banner.testMode' }],
    ['overdue over rejected', { ...owner, counts: counts({ ...old, rejected: 3 }) }, { key: 'fiscal.banner.queued' }],
    ['rejected over needs-check', { ...owner, counts: counts({ rejected: 3, needs_check: 2 }) }, { key: 'fiscal.banner.rejected', count: 3 }],
    ['needs-check alone', { ...owner, counts: counts({ needs_check: 2 }) }, { key: 'fiscal.banner.needsCheck', count: 2 }],
    ['a young queue', { ...owner, counts: counts({ queued: 9, oldestQueuedAt: NOW - 60_000 }) }, null],
    ['a cashier', { ...owner, role: 'cashier', sandbox: true, counts: counts({ rejected: 1 }) }, null],
    ['nobody signed in', { ...owner, role: null, counts: counts({ rejected: 1 }) }, null],
    ['reporting off', { ...owner, authority: null, sandbox: true, counts: counts({ rejected: 1 }) }, null],
    ['counts unknown', { ...owner, sandbox: true, counts: null }, null],
  ])('%s', (_, facts, line) => {
    expect(fiscalBannerLine(facts as FiscalBannerFacts)).toEqual(line);
  });
});

describe('the tax page inputs', () => {
  it('turns a local minute into epoch ms and back, and refuses what is no date', () => {
    const ms = new Date(2026, 11, 14, 13, 5).getTime();
    expect(localMinuteText(ms)).toBe('2026-12-14T13:05');
    expect(localMinuteMs('2026-12-14T13:05')).toBe(ms);
    for (const text of ['', '2026-02-31T10:00', '14/12/2026 13:05', '2026-12-14']) expect(localMinuteMs(text)).toBeNaN();
  });

  it.each([
    ['3', null],
    ['10', null],
    ['', 'Choose between 3 and 10 seconds'],
    ['abc', 'Choose between 3 and 10 seconds'],
    ['3.5', 'Enter a whole number of seconds'],
    ['2', 'Choose between 3 and 10 seconds'],
    ['11', 'Choose between 3 and 10 seconds'],
  ])('print wait %j → %s', (printWait, message) => {
    const failure = settingsFormFailure(settingsInput({ goLive: '2026-12-14T13:05', printWait, serviceFee: false }));
    expect(failure?.printWaitSeconds ?? null).toBe(message);
  });

  it('refuses a cleared go-live time', () => {
    expect(settingsFormFailure(settingsInput({ goLive: '', printWait: '5', serviceFee: true }))).toEqual({ goLiveAt: 'Choose a go-live time' });
  });
});
