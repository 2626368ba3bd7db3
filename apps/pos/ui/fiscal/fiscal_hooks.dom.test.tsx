// @vitest-environment jsdom
// The fiscal hooks over held answers: the 30 s polls, the last value kept when a read fails,
// timers and the token listener gone after unmount, and nothing asked without a context.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, type DomainContext } from '../data';
import { useAppStore } from '../kit/store/app_store';
import { deferred, type Deferred } from '../test_support/deferred';
import { FISCAL_TOKEN_CHANGED, useFiscalCounts, useFiscalSandbox, useFiscalSettings } from './fiscal_hooks';
import { countFiscalSubmissions, type FiscalCounts } from './fiscal_queue';
import { readFiscalSettings, type FiscalSettings } from './fiscal_reads';

vi.mock('./fiscal_queue', async (original) => ({ ...(await original<typeof import('./fiscal_queue')>()), countFiscalSubmissions: vi.fn() }));
vi.mock('./fiscal_reads', async (original) => ({ ...(await original<typeof import('./fiscal_reads')>()), readFiscalSettings: vi.fn() }));

const ctxA = { storeId: 'a' } as DomainContext;
const ctxB = { storeId: 'b' } as DomainContext;
const counts = (queued: number): FiscalCounts => ({
  queued,
  sending: 0,
  accepted: 0,
  rejected: 0,
  needs_check: 0,
  before_go_live: 0,
  oldestQueuedAt: null,
});
const connection = (sandbox: boolean) => ({ stage: 'sandbox', sandbox, needsKelvo: false, rulebookVersion: 1, softwareRegistrationNo: null });

/** Every ask of a mocked read, held until the test answers it. */
function held<T>(mock: { mockImplementation(f: (...args: never[]) => Promise<T>): unknown }): Deferred<T>[] {
  const asks: Deferred<T>[] = [];
  mock.mockImplementation(() => {
    const ask = deferred<T>();
    asks.push(ask);
    return ask.promise;
  });
  return asks;
}

beforeEach(() => {
  vi.useFakeTimers();
  useAppStore.setState({ ctx: ctxA, dataVersion: 0 });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  useAppStore.setState({ ctx: null });
});

describe('useFiscalCounts', () => {
  it('asks at mount and every 30 s, keeps the last counts after a failure and stops at unmount', async () => {
    const asks = held(vi.mocked(countFiscalSubmissions));
    const { result, unmount } = renderHook(() => useFiscalCounts());
    expect(asks).toHaveLength(1);
    expect(vi.mocked(countFiscalSubmissions)).toHaveBeenLastCalledWith(ctxA);
    await act(async () => asks[0].resolve(counts(2)));
    expect(result.current.counts?.queued).toBe(2);

    act(() => vi.advanceTimersByTime(29_999));
    expect(asks).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(asks).toHaveLength(2);
    await act(async () => asks[1].reject(new Error('db_query failed')));
    expect(result.current.counts?.queued).toBe(2);

    act(() => result.current.refresh());
    await act(async () => asks[2].resolve(counts(5)));
    expect(result.current.counts?.queued).toBe(5);

    unmount();
    act(() => vi.advanceTimersByTime(120_000));
    expect(asks).toHaveLength(3);
  });

  it('is null and asks nothing without a context, and starts when one comes', async () => {
    useAppStore.setState({ ctx: null });
    const asks = held(vi.mocked(countFiscalSubmissions));
    const { result } = renderHook(() => useFiscalCounts());
    act(() => vi.advanceTimersByTime(60_000));
    expect(asks).toHaveLength(0);
    expect(result.current.counts).toBeNull();
    act(() => useAppStore.setState({ ctx: ctxB }));
    expect(vi.mocked(countFiscalSubmissions)).toHaveBeenLastCalledWith(ctxB);
    await act(async () => asks[0].resolve(counts(1)));
    expect(result.current.counts?.queued).toBe(1);
    act(() => useAppStore.setState({ ctx: null }));
    expect(result.current.counts).toBeNull();
  });
});

describe('useFiscalSettings', () => {
  it('reads at mount, when the context changes and after a write, and keeps the last settings after a failure', async () => {
    const asks = held(vi.mocked(readFiscalSettings));
    const settings = (authority: 'fbr' | null): FiscalSettings => ({ authority, goLiveAt: null, printWaitSeconds: 3, serviceFee: false });
    const { result } = renderHook(() => useFiscalSettings());
    expect(result.current.settled).toBe(false);
    await act(async () => asks[0].resolve(settings('fbr')));
    expect(result.current.settings?.authority).toBe('fbr');

    act(() => vi.advanceTimersByTime(120_000));
    expect(asks).toHaveLength(1);
    act(() => useAppStore.setState({ ctx: ctxB }));
    expect(vi.mocked(readFiscalSettings)).toHaveBeenLastCalledWith(ctxB);
    await act(async () => asks[1].reject(new Error('Store settings are missing')));
    expect(result.current.settings?.authority).toBe('fbr');

    act(() => useAppStore.getState().bumpDataVersion());
    await act(async () => asks[2].resolve(settings(null)));
    expect(result.current.settings?.authority).toBeNull();
  });
});

describe('useFiscalSandbox', () => {
  it('polls fiscal_connection, re-reads on the token event, keeps its flag on a failure and lets go at unmount', async () => {
    const asks = held(vi.spyOn(nativeCommands, 'fiscalConnection') as never);
    const { result, unmount } = renderHook(() => useFiscalSandbox());
    expect(result.current).toBe(false);
    await act(async () => asks[0].resolve(connection(true)));
    expect(result.current).toBe(true);

    act(() => vi.advanceTimersByTime(30_000));
    await act(async () => asks[1].reject({ code: 'LAN_UNREACHABLE', message: 'main PC away' }));
    expect(result.current).toBe(true);

    act(() => window.dispatchEvent(new Event(FISCAL_TOKEN_CHANGED)));
    expect(asks).toHaveLength(3);
    await act(async () => asks[2].resolve(connection(false)));
    expect(result.current).toBe(false);
    // An answer that is no record reads as not sandboxed.
    act(() => window.dispatchEvent(new Event(FISCAL_TOKEN_CHANGED)));
    await act(async () => asks[3].resolve({ ...connection(false), sandbox: 'yes' }));
    expect(result.current).toBe(false);

    unmount();
    act(() => {
      vi.advanceTimersByTime(120_000);
      window.dispatchEvent(new Event(FISCAL_TOKEN_CHANGED));
    });
    expect(asks).toHaveLength(4);
  });
});
