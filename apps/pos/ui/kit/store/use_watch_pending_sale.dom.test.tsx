// @vitest-environment jsdom
// The pending-write hook over the application store: it looks up only while the counter's link
// is up, answers through the callbacks of the latest render, and drops an answer after unmount.
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useAppStore } from './app_store';
import type { CounterStatus } from './counter_status';
import { useWatchPendingSale } from './use_watch_pending_sale';

const link = (connected: boolean): CounterStatus => ({ mode: 'counter', deviceId: 'pc-2', connected, error: null, clockOffsetMs: 0, latencyMs: 5 });

afterEach(() => useAppStore.setState({ lanMode: 'single', counter: null }));

describe('useWatchPendingSale', () => {
  it('waits for the link, answers the latest callbacks, and drops an answer after unmount', async () => {
    useAppStore.setState({ lanMode: 'counter', counter: link(false) });
    const answers: ((found: string | null) => void)[] = [];
    const lookup = vi.fn((_id: string) => new Promise<string | null>((resolve) => answers.push(resolve)));
    const found = [vi.fn(), vi.fn()];
    const { rerender, unmount } = renderHook(({ onFound }) => useWatchPendingSale<string, string>('pay-1', lookup, onFound, vi.fn()), {
      initialProps: { onFound: found[0] },
    });
    expect(lookup).not.toHaveBeenCalled();

    act(() => useAppStore.setState({ counter: link(true) }));
    expect(lookup.mock.calls).toEqual([['pay-1']]);
    rerender({ onFound: found[1] });
    await act(async () => answers[0]('saved'));
    expect(found[0]).not.toHaveBeenCalled();
    expect(found[1]).toHaveBeenCalledWith('saved', 'pay-1');

    act(() => useAppStore.setState({ counter: link(false) }));
    act(() => useAppStore.setState({ counter: link(true) }));
    expect(lookup).toHaveBeenCalledTimes(2);
    unmount();
    await act(async () => answers[1]('saved again'));
    expect(found[1]).toHaveBeenCalledTimes(1);
  });
});
