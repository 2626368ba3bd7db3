// @vitest-environment jsdom
// The shell's counter poll: lan_status at once and every 1.5 s into the AppStore, with the page
// clock following every answer's offset, and the store settings read again each time the counter
// comes back into use. No counter can be paired in a test run, so lan_status is answered here,
// and the store-settings read is held by the test to show which answers still count.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, type DomainContext } from '../data';
import { clockOffset, setClockOffset } from '../kit/clock/clock_now';
import { appStore } from '../kit/store/app_store';
import type { SessionUser } from '../kit/store/session_user';
import type { StoreSettings } from '../kit/store/store_settings';
import { COUNTER_POLL_MS, usePollCounterLink } from './counter_link';
import { deferred, type Deferred } from '../test_support/deferred';

const reads = vi.hoisted(() => ({ loadStoreSettings: vi.fn() }));
vi.mock('../kit/store/store_settings', async (original) => ({
  ...(await original<typeof import('../kit/store/store_settings')>()),
  loadStoreSettings: reads.loadStoreSettings,
}));


const status = (more: Record<string, unknown> = {}) => ({
  mode: 'counter',
  deviceId: 'dev-2',
  deviceName: 'Counter 2',
  mainName: 'Main PC',
  mainAddress: '192.168.1.10:48620',
  connected: true,
  error: null,
  clockOffsetMs: 0,
  latencyMs: 8,
  retryAt: null,
  ...more,
});

const cashier: SessionUser = { id: 'u-2', name: 'Bilal', username: 'bilal', role: 'cashier', maxDiscountBps: 500, canTransfers: false, autoLockMinutes: null, theme: null };
const ctx = { storeId: 'store-1', deviceId: 'dev-2' } as unknown as DomainContext;
const settings = (name: string) => ({ id: 'store-1', name }) as unknown as StoreSettings;
const initial = settings('from the boot');

/** Lets answered promises land (timers are fake, microtasks are not). */
const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));
const tick = (ms = COUNTER_POLL_MS) => act(async () => vi.advanceTimersByTimeAsync(ms));

/** lan_status calls, each answered when the test says. */
function heldStatus() {
  const calls: Deferred<unknown>[] = [];
  vi.spyOn(nativeCommands, 'lanStatus').mockImplementation(() => {
    const call = deferred<unknown>();
    calls.push(call);
    return call.promise;
  });
  return calls;
}

/** Store-settings reads, each answered when the test says. */
function heldReads() {
  const calls: Deferred<StoreSettings>[] = [];
  reads.loadStoreSettings.mockImplementation(() => {
    const call = deferred<StoreSettings>();
    calls.push(call);
    return call.promise;
  });
  return calls;
}

let unmount: (() => void) | null = null;
const startPoll = () => {
  unmount = renderHook(() => usePollCounterLink()).unmount;
};

beforeEach(() => {
  vi.useFakeTimers();
  setClockOffset(0);
  reads.loadStoreSettings.mockReset();
  appStore.setState({ lanMode: 'counter', counter: null, session: null, locked: false, ctx, store: initial });
});
afterEach(() => {
  unmount?.();
  unmount = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
  setClockOffset(0);
  appStore.setState({ lanMode: 'single', counter: null, session: null, locked: false, ctx: null, store: null });
});

describe('usePollCounterLink: the link record and the clock', () => {
  it('sets the clock offset from every answer, while small moves keep the stored record the same object', async () => {
    const calls = heldStatus();
    startPoll();
    expect(calls).toHaveLength(1);
    calls[0].resolve(status({ clockOffsetMs: 5_000, latencyMs: 8 }));
    await flush();
    expect(clockOffset()).toBe(5_000);
    const first = appStore.getState().counter;
    expect(first).toMatchObject({ clockOffsetMs: 5_000 });

    // Compared with the stored record: latency within 20 ms and offset within 1,000 ms are the same.
    const answers: [offset: number, latency: number, kept: boolean][] = [
      [5_600.7, 27, true],
      [4_001, 12, true],
      [5_999.9, 8, true],
      [6_000, 8, false],
    ];
    for (const [offset, latency, kept] of answers) {
      await tick();
      calls.at(-1)?.resolve(status({ clockOffsetMs: offset, latencyMs: latency }));
      await flush();
      expect(clockOffset()).toBe(Math.trunc(offset));
      expect(appStore.getState().counter === first).toBe(kept);
    }
    expect(calls).toHaveLength(1 + answers.length);
  });

  it('asks again without waiting for a slow answer, ignores other modes and failures, and drops what lands after the mode changed', async () => {
    const calls = heldStatus();
    startPoll();
    await tick();
    expect(calls).toHaveLength(2);

    calls[1].resolve({ mode: 'unpaired', error: 'no pairing file' });
    calls[0].reject({ code: 'LAN_TIMED_OUT', message: 'no answer' });
    await flush();
    expect(appStore.getState().counter).toBeNull();
    expect(clockOffset()).toBe(0);

    await tick();
    calls[2].resolve(status({ clockOffsetMs: 1_200 }));
    await flush();
    expect(clockOffset()).toBe(1_200);
    const stored = appStore.getState().counter;

    await tick();
    expect(calls).toHaveLength(4);
    act(() => appStore.getState().setLanMode('single'));
    calls[3].resolve(status({ clockOffsetMs: 9_000, connected: false }));
    await tick(3 * COUNTER_POLL_MS);
    expect(calls).toHaveLength(4);
    expect(clockOffset()).toBe(1_200);
    expect(appStore.getState().counter).toBe(stored);
  });
});

describe('usePollCounterLink: the store settings', () => {
  it('reads them once on connection, again after a reconnection, a sign-in and an unlock, never while locked', async () => {
    let connected = false;
    vi.spyOn(nativeCommands, 'lanStatus').mockImplementation(async () => status({ connected }));
    const loads = heldReads();
    act(() => appStore.getState().signIn(cashier));
    startPoll();
    await flush();
    expect(loads).toHaveLength(0);

    connected = true;
    await tick();
    expect(loads).toHaveLength(1);
    expect(reads.loadStoreSettings).toHaveBeenLastCalledWith(ctx);
    loads[0].resolve(settings('on connection'));
    await tick(3 * COUNTER_POLL_MS);
    expect(appStore.getState().store).toEqual(settings('on connection'));
    expect(loads).toHaveLength(1);

    connected = false;
    await tick();
    connected = true;
    await tick();
    expect(loads).toHaveLength(2);
    loads[1].resolve(settings('after a reconnection'));
    await flush();
    expect(appStore.getState().store).toEqual(settings('after a reconnection'));

    act(() => appStore.getState().signOut());
    act(() => appStore.getState().signIn(cashier));
    expect(loads).toHaveLength(3);
    loads[2].resolve(settings('after a sign-in'));
    await flush();
    expect(appStore.getState().store).toEqual(settings('after a sign-in'));

    act(() => appStore.getState().lock());
    connected = false;
    await tick();
    connected = true;
    await tick(3 * COUNTER_POLL_MS);
    expect(loads).toHaveLength(3);

    act(() => appStore.getState().unlock(cashier));
    expect(loads).toHaveLength(4);
    loads[3].resolve(settings('after an unlock'));
    await flush();
    expect(appStore.getState().store).toEqual(settings('after an unlock'));
  });

  it('drops an answer that lands after the counter left use or the mode changed, and ignores a failed read', async () => {
    vi.spyOn(nativeCommands, 'lanStatus').mockImplementation(async () => status());
    const loads = heldReads();
    act(() => appStore.getState().signIn(cashier));
    startPoll();
    await flush();
    expect(loads).toHaveLength(1);

    act(() => appStore.getState().lock());
    loads[0].resolve(settings('read before the lock'));
    await flush();
    expect(appStore.getState().store).toBe(initial);

    act(() => appStore.getState().unlock(cashier));
    expect(loads).toHaveLength(2);
    act(() => appStore.getState().setLanMode('single'));
    loads[1].resolve(settings('read before the mode changed'));
    await flush();
    expect(appStore.getState().store).toBe(initial);

    act(() => appStore.getState().setLanMode('counter'));
    await flush();
    expect(loads).toHaveLength(3);
    loads[2].reject({ code: 'LAN_UNREACHABLE', message: 'no answer' });
    await tick();
    expect(appStore.getState().store).toBe(initial);
  });
});
