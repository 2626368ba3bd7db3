// @vitest-environment jsdom
// The "Add a counter" window's races, with the hub's answers held by the test: a code that
// arrives after the window closed is withdrawn, an answer overtaken by a newer request is
// dropped, and a counter that pairs while the code is shown closes the window. Its text names
// the new PC's button as the first-run screen labels it.
import { act, cleanup, render as renderUi, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, type DomainContext } from '../../data';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { DeviceRow } from '../devices';
import type { PairingCode } from '../hub_commands';
import { AddCounterDialog } from './AddCounterDialog';
import { usePairingWindow, WATCH_MS } from './use_pairing_window';

const live: { rows: Partial<DeviceRow>[] } = { rows: [] };
vi.mock('../device_list', () => ({ listDevices: async () => live.rows }));

const code = (digits: string): PairingCode => ({ code: digits, expiresAt: Date.now() + 300_000, fingerprint: 'AB12 CD34 EF56 7890', countersUsed: 0 });

/** lan_pairing_code answers in the order the test resolves them. */
function heldCodes() {
  const pending: ((c: PairingCode) => void)[] = [];
  vi.spyOn(nativeCommands, 'lanPairingCode').mockImplementation(() => new Promise((resolve) => pending.push(resolve)));
  return pending;
}

describe('the Add a counter window', () => {
  let cancels: number;
  let events: string[];
  beforeEach(() => {
    live.rows = [{ id: 'main-1', kind: 'main', name: 'Main PC' }];
    cancels = 0;
    events = [];
    vi.spyOn(nativeCommands, 'lanCancelPairing').mockImplementation(async () => {
      cancels += 1;
      return null;
    });
    appStore.setState({ ctx: { storeId: 's-1', deviceId: 'main-1' } as DomainContext });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const render = (open: boolean) =>
    renderHook(({ isOpen }) => usePairingWindow(isOpen, () => events.push('closed'), (d) => events.push(`paired ${d.name}`)), {
      initialProps: { isOpen: open },
      wrapper: ({ children }: { children: ReactNode }) => <I18nextProvider i18n={messages}>{children}</I18nextProvider>,
    });

  it('tells the new PC to press the button the first-run screen shows', async () => {
    heldCodes();
    renderUi(
      <I18nextProvider i18n={messages}>
        <AddCounterDialog open hub={null} onClose={() => {}} onPaired={() => {}} />
      </I18nextProvider>,
    );
    await act(async () => {});
    expect(screen.getByText('On the new PC, choose "Pair this PC as a counter" and type this address and code.')).toBeTruthy();
  });

  it('withdraws a code that arrives after the window closed', async () => {
    const pending = heldCodes();
    const { result, rerender } = render(true);
    await act(async () => {});
    act(() => result.current.close());
    rerender({ isOpen: false });
    expect([cancels, events]).toEqual([1, ['closed']]);
    await act(async () => pending[0](code('111111')));
    expect(cancels).toBe(2);
    expect(result.current.state.kind).toBe('loading');
  });

  it('drops an answer overtaken by a newer request', async () => {
    const pending = heldCodes();
    const { result, rerender } = render(true);
    await act(async () => {});
    act(() => result.current.close());
    rerender({ isOpen: false });
    rerender({ isOpen: true });
    await act(async () => {});
    expect(pending).toHaveLength(2);
    await act(async () => pending[1](code('222222')));
    await act(async () => pending[0](code('111111')));
    expect(result.current.state).toMatchObject({ kind: 'shown', code: { code: '222222' } });
    expect(cancels).toBe(1);
  });

  it('closes on the first new counter, not on a PC it already knew', async () => {
    vi.useFakeTimers();
    const pending = heldCodes();
    const { result } = render(true);
    await act(async () => {});
    await act(async () => pending[0](code('333333')));
    expect(result.current.state.kind).toBe('shown');
    await act(async () => vi.advanceTimersByTimeAsync(WATCH_MS));
    expect(events).toEqual([]);
    live.rows = [...live.rows, { id: 'counter-9', kind: 'counter', name: 'Front counter' }];
    await act(async () => vi.advanceTimersByTimeAsync(WATCH_MS));
    expect(events).toEqual(['closed', 'paired Front counter']);
    expect(cancels).toBe(1);
  });
});
