import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { monotonicIds } from './context';
import { DomainError, ServiceCallError } from './errors';
import { idempotentIds, isOutcomeUnknown, PENDING_RETRY_MS, watchPendingSale } from './outcome';

describe('isOutcomeUnknown', () => {
  it.each([
    ['a DomainError with the lost-answer code', new DomainError('LAN_OUTCOME_UNKNOWN', 'x'), false],
    ['a DomainError with the time-out code', new DomainError('LAN_TIMED_OUT', 'x'), false],
    ['a ServiceCallError, lost answer', new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'x'), true],
    ['a ServiceCallError, timed out', new ServiceCallError('LAN_TIMED_OUT', 'x'), true],
    ['a bare command failure, lost answer', { code: 'LAN_OUTCOME_UNKNOWN', message: 'x' }, true],
    ['a bare command failure, timed out', { code: 'LAN_TIMED_OUT', message: 'x' }, true],
    ['a ServiceCallError with another code', new ServiceCallError('LAN_UNREACHABLE', 'x'), false],
    ['a bare failure with another code', { code: 'IO_ERROR', message: 'x' }, false],
    ['a code without a message', { code: 'LAN_TIMED_OUT' }, false],
    ['a plain Error', new Error('LAN_TIMED_OUT'), false],
    ['nothing', null, false],
  ])('%s → %s', (_name, error, expected) => {
    expect(isOutcomeUnknown(error)).toBe(expected);
  });
});

describe('idempotentIds', () => {
  it('keeps one key: the same key gives the same id, another key a new v7 id, and going back yet another', () => {
    const ids = idempotentIds(monotonicIds(() => 1_767_225_600_000).newId);
    const first = ids.idFor('{"amount":500}');
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(ids.idFor('{"amount":500}')).toBe(first);
    const second = ids.idFor('{"amount":600}');
    const third = ids.idFor('{"amount":500}');
    expect(new Set([first, second, third]).size).toBe(3);
    expect(ids.idFor('{"amount":500}')).toBe(third);
    ids.reset();
    expect(ids.idFor('{"amount":500}')).not.toBe(third);
  });
});

describe('watchPendingSale', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A lookup whose answers the test hands out one by one, in the order they were asked. */
  function scriptedLookup() {
    const calls: { pending: string; resolve: (v: string | null) => void; reject: (e: unknown) => void }[] = [];
    const lookup = vi.fn(
      (pending: string) =>
        new Promise<string | null>((resolve, reject) => {
          calls.push({ pending, resolve, reject });
        }),
    );
    return { lookup, calls };
  }

  it('does nothing without a pending item or while unreachable, and looks up once both hold', async () => {
    const { lookup, calls } = scriptedLookup();
    const onFound = vi.fn();
    const watch = watchPendingSale<string, string>(null, true, lookup, onFound, vi.fn());
    watch.update('sale-1', false);
    await vi.advanceTimersByTimeAsync(10 * PENDING_RETRY_MS);
    expect(lookup).not.toHaveBeenCalled();

    watch.update('sale-1', true);
    expect(calls.map((c) => c.pending)).toEqual(['sale-1']);
    calls[0].resolve('saved');
    await vi.advanceTimersByTimeAsync(0);
    expect(onFound).toHaveBeenCalledWith('saved', 'sale-1');
  });

  it('retries every 3 s only while reachable, and resumes when the link returns', async () => {
    const { lookup, calls } = scriptedLookup();
    const onNotFound = vi.fn();
    const watch = watchPendingSale<string, string>('sale-1', true, lookup, vi.fn(), onNotFound);
    calls[0].reject(new ServiceCallError('LAN_UNREACHABLE', 'down'));
    await vi.advanceTimersByTimeAsync(PENDING_RETRY_MS - 1);
    expect(lookup).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(lookup).toHaveBeenCalledTimes(2);

    // The link drops with a lookup out: its failure schedules nothing, and nothing runs while down.
    watch.update('sale-1', false);
    calls[1].reject(new ServiceCallError('LAN_UNREACHABLE', 'down'));
    await vi.advanceTimersByTimeAsync(10 * PENDING_RETRY_MS);
    expect(lookup).toHaveBeenCalledTimes(2);

    watch.update('sale-1', true);
    expect(lookup).toHaveBeenCalledTimes(3);
    calls[2].resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(onNotFound).toHaveBeenCalledWith('sale-1');
  });

  it('drops a late answer after a change, cancels the retry on stop, and answers through the latest callbacks', async () => {
    const { lookup, calls } = scriptedLookup();
    const firstFound = vi.fn();
    const watch = watchPendingSale<string, string>('sale-1', true, lookup, firstFound, vi.fn());
    watch.update('sale-2', true);
    const latestFound = vi.fn();
    watch.use({ lookup, onFound: latestFound, onNotFound: vi.fn() });
    calls[0].resolve('sale-1 saved');
    calls[1].resolve('sale-2 saved');
    await vi.advanceTimersByTimeAsync(0);
    expect(firstFound).not.toHaveBeenCalled();
    expect(latestFound.mock.calls).toEqual([['sale-2 saved', 'sale-2']]);

    watch.update('sale-3', true);
    calls[2].reject(new Error('lookup failed'));
    await vi.advanceTimersByTimeAsync(0);
    watch.stop();
    await vi.advanceTimersByTimeAsync(10 * PENDING_RETRY_MS);
    expect(lookup).toHaveBeenCalledTimes(3);
  });
});
