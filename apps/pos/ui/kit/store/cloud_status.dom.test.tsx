// @vitest-environment jsdom
// The cloud status hooks over a held cloud_status: the poll's timing and its newest-answer rule,
// the link check that asks nothing on a counter, and the transfers gate's one ask per LAN mode.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands } from '../../data';
import { cloudStatus } from '../../test_support/cloud_status';
import { deferred, type Deferred } from '../../test_support/deferred';
import { useAppStore } from './app_store';
import { useCloudLinked, useCloudReadiness, useCloudStatus, type CloudStatus } from './cloud_status';

const status = cloudStatus;

let asks: Deferred<CloudStatus>[];

beforeEach(() => {
  asks = [];
  vi.spyOn(nativeCommands, 'cloudStatus').mockImplementation(() => {
    const ask = deferred<CloudStatus>();
    asks.push(ask);
    return ask.promise;
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  useAppStore.setState({ lanMode: 'single' });
});

describe('useCloudStatus', () => {
  it('asks at mount and every interval, keeps only the newest answer, drops to null on a failure and stops at unmount', async () => {
    vi.useFakeTimers();
    const { result, unmount } = renderHook(() => useCloudStatus(5000));
    expect(asks).toHaveLength(1);
    expect(result.current.status).toBeNull();

    await act(async () => asks[0].resolve(status({ pending: 1 })));
    expect(result.current.status?.pending).toBe(1);

    act(() => vi.advanceTimersByTime(4999));
    expect(asks).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(asks).toHaveLength(2);
    act(() => result.current.refresh());
    expect(asks).toHaveLength(3);
    // The newer ask answers first; the older answer arriving last is dropped.
    await act(async () => asks[2].resolve(status({ pending: 3 })));
    await act(async () => asks[1].resolve(status({ pending: 2 })));
    expect(result.current.status?.pending).toBe(3);

    act(() => vi.advanceTimersByTime(5000));
    await act(async () => asks[3].reject({ code: 'LAN_UNREACHABLE', message: 'main PC away' }));
    expect(result.current.status).toBeNull();
    act(() => vi.advanceTimersByTime(5000));
    await act(async () => asks[4].resolve(status({ pending: 4 })));
    expect(result.current.status?.pending).toBe(4);

    unmount();
    act(() => vi.advanceTimersByTime(60_000));
    expect(asks).toHaveLength(5);
  });

  it('reads a missing interval as none and a malformed answer as no status', async () => {
    const { result } = renderHook(() => useCloudStatus());
    await act(async () => asks[0].resolve({ linked: true, state: 'ok' } as CloudStatus));
    expect(result.current.status).toMatchObject({ configured: false, pending: 0, syncIntervalSecs: null, nextManualAt: null });
    act(() => result.current.refresh());
    await act(async () => asks[1].resolve({ state: 'ok' } as CloudStatus));
    expect(result.current.status).toBeNull();
  });
});

describe('useCloudLinked', () => {
  it('asks nothing on a counter and is true only for a linked answer', async () => {
    useAppStore.setState({ lanMode: 'counter' });
    const counter = renderHook(() => useCloudLinked());
    expect(asks).toHaveLength(0);
    expect(counter.result.current).toBe(false);
    counter.unmount();

    useAppStore.setState({ lanMode: 'main' });
    const main = renderHook(() => useCloudLinked());
    expect(main.result.current).toBe(false);
    await act(async () => asks[0].resolve(status()));
    expect(main.result.current).toBe(true);
  });
});

describe('useCloudReadiness', () => {
  it('answers counter without asking, then checks once per LAN mode', async () => {
    useAppStore.setState({ lanMode: 'counter' });
    const { result, rerender } = renderHook(() => useCloudReadiness());
    expect(result.current).toBe('counter');
    expect(asks).toHaveLength(0);

    act(() => useAppStore.setState({ lanMode: 'main' }));
    expect(result.current).toBe('checking');
    await act(async () => asks[0].resolve(status()));
    expect(result.current).toBe('ready');
    rerender();
    expect(asks).toHaveLength(1);

    act(() => useAppStore.setState({ lanMode: 'single' }));
    expect(result.current).toBe('checking');
    await act(async () => asks[1].resolve(status({ linked: false, state: 'hidden' })));
    expect(result.current).toBe('needsCloud');
  });

  it('ignores an answer asked for the former LAN mode, and counts a failed ask as needing the cloud', async () => {
    useAppStore.setState({ lanMode: 'main' });
    const { result } = renderHook(() => useCloudReadiness());
    act(() => useAppStore.setState({ lanMode: 'single' }));
    await act(async () => asks[0].resolve(status()));
    expect(result.current).toBe('checking');
    await act(async () => asks[1].reject({ code: 'DATABASE_LOCKED', message: 'closed' }));
    expect(result.current).toBe('needsCloud');
  });
});
