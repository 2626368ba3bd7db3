// @vitest-environment jsdom
// The counter's reconnect action: it wakes the link, gives it 400 ms, then stores the status,
// and a failing wake does not stop the status read. No counter can be paired in a test run yet,
// so the two LAN commands are answered here.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands } from '../data';
import { appStore } from '../kit/store/app_store';
import { useCounterReconnect } from './counter_link';

const status = { mode: 'counter', deviceId: 'dev-1', connected: true, error: null, clockOffsetMs: 0, latencyMs: 8, retryAt: null };

describe('useCounterReconnect', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    appStore.setState({ counter: null });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('stores the status 400 ms after asking the link to reconnect, even when that ask fails', async () => {
    const calls: string[] = [];
    vi.spyOn(nativeCommands, 'lanReconnect').mockImplementation(async () => {
      calls.push('lan_reconnect');
      throw new Error('not available');
    });
    vi.spyOn(nativeCommands, 'lanStatus').mockImplementation(async () => {
      calls.push('lan_status');
      return status;
    });
    const { result } = renderHook(() => useCounterReconnect());
    let done = false;
    act(() => {
      void result.current().then(() => {
        done = true;
      });
    });
    await act(async () => vi.advanceTimersByTimeAsync(399));
    expect(calls).toEqual(['lan_reconnect']);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(calls).toEqual(['lan_reconnect', 'lan_status']);
    expect(done).toBe(true);
    expect(appStore.getState().counter).toEqual(status);
  });
});
