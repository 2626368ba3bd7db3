// The cloud screens' words from a status: time since the last push, the interval texts, the
// pill's line by state and the line under "Back up now", each at a fixed clock.
import { describe, expect, it } from 'vitest';

import type { CloudStatus } from '../kit/store/cloud_status';
import { translate } from '../i18n/i18n';
import { cloudStatus } from '../test_support/cloud_status';
import { cloudStatusLabel, formatSyncInterval, formatTimeAgo, manualBackupLine } from './cloud_text';

// 15 Mar 2026, 3:07 PM in Karachi.
const NOW = Date.UTC(2026, 2, 15, 10, 7);
const MIN = 60_000;
const HOUR = 60 * MIN;

const linked = cloudStatus();

describe('formatTimeAgo', () => {
  it.each([
    ['30 s ago', NOW - 30_000, 'just now'],
    ['a push stamped in the future', NOW + 5 * MIN, 'just now'],
    ['exactly one minute', NOW - MIN, '1 min ago'],
    ['59 min ago', NOW - 59 * MIN - 59_000, '59 min ago'],
    ['61 min ago', NOW - 61 * MIN, '1 h ago'],
    ['23 h 59 min ago', NOW - 24 * HOUR + MIN, '23 h ago'],
    ['25 h ago: the day and short month', NOW - 25 * HOUR, '14 Mar'],
    ['a push on the 5th, Karachi time', Date.UTC(2026, 2, 4, 20, 0), '5 Mar'],
  ])('%s', (_name, at, want) => {
    expect(formatTimeAgo(at, NOW)).toBe(want);
  });
});

describe('formatSyncInterval', () => {
  it.each([
    [30, '30 seconds'],
    [60, '1 minute'],
    [300, '5 minutes'],
    [600, '10 minutes'],
    [1800, '30 minutes'],
    [3600, '1 hour'],
    [10_800, '3 hours'],
    [43_200, '12 hours'],
    [86_400, '1 day'],
    [172_800, '2 days'],
    [5400, '2 hours'],
    [1, '1 second'],
    [null, '5 minutes'],
  ])('%s s reads %s', (seconds, want) => {
    expect(formatSyncInterval(seconds)).toBe(want);
  });
});

describe('cloudStatusLabel', () => {
  it.each<[string, Partial<CloudStatus>, string]>([
    ['ok, pushed 30 s ago', { lastPushAt: NOW - 30_000 }, 'Backed up · just now'],
    ['ok, pushed 59 min ago', { lastPushAt: NOW - 59 * MIN }, 'Backed up · 59 min ago'],
    ['ok, pushed 25 h ago', { lastPushAt: NOW - 25 * HOUR }, 'Backed up · 14 Mar'],
    ['ok, never pushed', { lastPushAt: null }, 'Cloud backup on'],
    ['uploading one', { state: 'uploading', pending: 1 }, 'Uploading 1 change'],
    ['uploading many', { state: 'uploading', pending: 12 }, 'Uploading 12 changes'],
    ['offline with one', { state: 'offline', pending: 1 }, 'Offline · 1 change waiting'],
    ['offline with three', { state: 'offline', pending: 3 }, 'Offline · 3 changes waiting'],
    ['attention', { state: 'attention', parked: 2 }, 'Cloud backup needs attention'],
    ['a state this page does not know', { state: 'resting' }, 'Cloud backup needs attention'],
  ])('%s', (_name, fields, want) => {
    expect(cloudStatusLabel({ ...linked, ...fields }, NOW)).toBe(want);
  });
});

describe('manualBackupLine', () => {
  const hint = (every: string, manual: string) =>
    `Changes go to the cloud automatically every ${every}. You can also back up by hand once every ${manual}.`;
  it.each<[string, Partial<CloudStatus>, boolean, string]>([
    ['300 s', { syncIntervalSecs: 300 }, true, hint('5 minutes', '5 minutes')],
    ['a day: manual spacing stops at an hour', { syncIntervalSecs: 86_400 }, true, hint('1 day', '1 hour')],
    ['30 minutes', { syncIntervalSecs: 1800 }, true, hint('30 minutes', '30 minutes')],
    ['no interval counts as 300 s', { syncIntervalSecs: null }, true, hint('5 minutes', '5 minutes')],
    [
      'a manual backup allowed again later today',
      { nextManualAt: NOW + 3 * MIN },
      false,
      'You backed up by hand already. You can do it again at 3:10 PM. Changes still go automatically.',
    ],
    ['the allowed time has come', { nextManualAt: NOW }, true, hint('5 minutes', '5 minutes')],
    ['the allowed time has passed', { nextManualAt: NOW - MIN }, true, hint('5 minutes', '5 minutes')],
  ])('%s', (_name, fields, enabled, text) => {
    expect(manualBackupLine({ ...linked, ...fields }, NOW)).toEqual({ enabled, text });
  });
});

describe('the cloud texts', () => {
  it.each<[string, Record<string, unknown> | undefined, string]>([
    ['cloud.parked', { count: 1 }, '1 change could not be uploaded.'],
    ['cloud.parked', { count: 2 }, '2 changes could not be uploaded.'],
    ['cloud.restoredDescription', { count: 1 }, '1 record was downloaded and checked. The app will restart. Sign in with your usual username and password.'],
    ['cloud.restoredDescription', { count: 1520 }, '1520 records were downloaded and checked. The app will restart. Sign in with your usual username and password.'],
    ['cloud.restoring', undefined, 'Downloading and checking your data… this can take a few minutes.'],
    ['counters.managed.cloudOff', undefined, 'Cloud backup is not turned on. The owner can turn it on from the main PC.'],
  ])('%s %o', (key, args, want) => {
    expect(translate(key, args)).toBe(want);
  });
});
