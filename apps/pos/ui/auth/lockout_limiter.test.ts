// The limiter's page-storage entries: damaged storage counts as empty, and counts survive a reload.
import { describe, expect, it } from 'vitest';

import { memoryStorage, type KeyValueStorage } from '../kit/storage/page_storage';
import { LOCKOUTS_KEY, LockoutLimiter, lockoutStore } from './lockout_limiter';

describe('lockout entries in page storage', () => {
  it.each([
    ['bad JSON', '{"pin:a": {"failures": 2,', {}],
    ['not an object', '[1, 2]', {}],
    [
      'non-finite or mistyped entries dropped',
      '{"pin:a":{"failures":2,"lockedUntil":0},"pin:b":{"failures":"2","lockedUntil":0},"pin:c":{"failures":1},"pin:d":null}',
      { 'pin:a': { failures: 2, lockedUntil: 0 } },
    ],
  ])('%s', (_name, text, entries) => {
    expect(lockoutStore(memoryStorage({ [LOCKOUTS_KEY]: text })).load()).toEqual(entries);
  });

  it('ignores storage that throws, and keeps counting in memory', () => {
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    const limiter = new LockoutLimiter({ now: () => 0 }, lockoutStore(broken));
    for (let i = 0; i < 5; i += 1) limiter.recordFailure('recovery');
    expect(() => limiter.assertAllowed('recovery')).toThrow('Too many wrong attempts. Please wait and try again.');
  });

  it('reloads the counts of an earlier page', () => {
    const storage = memoryStorage();
    const clock = { now: () => 1_000 };
    const first = new LockoutLimiter(clock, lockoutStore(storage));
    for (let i = 0; i < 5; i += 1) first.recordFailure('login:amna');
    const reloaded = new LockoutLimiter(clock, lockoutStore(storage));
    expect(reloaded.entry('login:amna')).toEqual({ failures: 5, lockedUntil: 61_000 });
    expect(() => reloaded.assertAllowed('login:amna')).toThrow(expect.objectContaining({ code: 'LOCKED_OUT', details: { retryAfterMs: 60_000 } }));
  });
});
