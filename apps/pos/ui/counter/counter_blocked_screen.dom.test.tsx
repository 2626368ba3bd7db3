// @vitest-environment jsdom
// The blocked counter's screen: its form by the start-up's code, its own poll that leaves for "/"
// once the link is up, "Try now", and the form for a main PC that moved. The LAN commands are
// answered here: no counter can be paired in a test run.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, ServiceCallError } from '../data';
import { messages } from '../i18n/i18n';
import { CounterBlockedScreen } from './CounterBlockedScreen';

const NOW = 1_800_000_000_000;
const UPDATES = 'Check for updates';

const linkDown = (over: Record<string, unknown> = {}) => ({
  mode: 'counter',
  deviceId: 'dev-2',
  mainName: 'Front desk',
  mainAddress: '192.168.1.10:48620',
  connected: false,
  error: 'LAN_UNREACHABLE',
  clockOffsetMs: 0,
  latencyMs: null,
  retryAt: null,
  ...over,
});

/** lan_status answers the given replies in turn (the last one again after that), recording every call. */
function answerStatus(...replies: unknown[]) {
  let n = 0;
  return vi.spyOn(nativeCommands, 'lanStatus').mockImplementation(async () => replies[Math.min(n++, replies.length - 1)]);
}

function show(code: string, message = 'refused') {
  const navigate = vi.fn();
  const view = render(
    <I18nextProvider i18n={messages}>
      <CounterBlockedScreen code={code} message={message} navigate={navigate} />
    </I18nextProvider>,
  );
  return { navigate, view };
}

const tick = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const buttons = () => screen.queryAllByRole('button').map((b) => b.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('CounterBlockedScreen', () => {
  it.each([
    {
      code: 'LAN_REVOKED',
      title: 'This counter was removed by the owner',
      text: 'Ask the owner for a new code on the main PC (Settings → Counters → Add a counter), then pair this PC again.',
      buttons: ['Pair again'],
    },
    {
      code: 'LAN_WRONG_SERVER',
      title: "Another PC answers at the main PC's address",
      text: 'The PC there is not the main PC this counter was paired with. If the main PC got a new address, enter it below. This counter connects only to its own main PC, and also keeps looking for it on the network. Pair again only if the main PC was reinstalled.',
      buttons: ['Pair again', 'The main PC moved? Enter its new address'],
    },
    {
      code: 'LAN_NOT_PAIRED',
      title: 'Pair this counter again',
      text: 'This counter is not paired with a main PC. Pair it again with a code from the main PC.',
      buttons: ['Pair again'],
    },
    {
      code: 'LAN_VERSION_MISMATCH',
      message: 'This counter runs version 0.2.4; the main PC runs 0.2.5. Update this counter.',
      title: 'Update this counter',
      text: 'Update this counter to version 0.2.5, the version the main PC runs.',
      buttons: [UPDATES],
      mainRuns: 'The main PC runs version 0.2.5. This counter can install that version.',
    },
    {
      code: 'LAN_VERSION_MISMATCH',
      message: 'The main PC runs an older version (0.2.4) than this counter (0.2.5). Update the main PC first.',
      title: 'Update this counter',
      text: 'The main PC runs an older version than this counter. Update the main PC first, then restart this counter.',
      buttons: [],
    },
    {
      code: 'LAN_VERSION_MISMATCH',
      message: "This counter's database version differs from the main PC's (0.2.5). Reinstall the same version on both.",
      title: 'Update this counter',
      text: 'This counter and the main PC run different versions of the app. Install the same version on both, starting with the main PC.',
      buttons: [UPDATES],
    },
    {
      code: 'LAN_TIMED_OUT',
      title: "Can't reach the main PC",
      text: 'The main PC did not answer in time, so it is not known whether this was saved. Check before trying again.',
      buttons: ['Try now', 'The main PC moved? Enter its new address'],
    },
  ])('$code: $text', async ({ code, message, title, text, buttons: want, mainRuns }) => {
    // The poll has not answered yet: the unreachable form names the code's text.
    vi.spyOn(nativeCommands, 'lanStatus').mockReturnValue(new Promise(() => {}));
    show(code, message);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(title);
    expect(screen.getByText(text)).toBeTruthy();
    expect(buttons()).toEqual(want);
    expect(screen.queryByText(/^Next try in/)).toBeNull();
    // The updates card is told the main PC's version only when the message names it.
    expect(screen.queryByText(/^The main PC runs version/)?.textContent).toBe(mainRuns);
  });

  it('names the main PC and counts down to the next try once the poll answers, 0 when the time has passed', async () => {
    answerStatus(linkDown({ retryAt: NOW + 2_500 }), linkDown({ retryAt: NOW - 5_000 }));
    show('LAN_UNREACHABLE');
    await tick(0);
    expect(
      screen.getByText('Front desk at 192.168.1.10:48620. This counter keeps trying and continues on its own when the main PC answers.'),
    ).toBeTruthy();
    expect(screen.getByText('Next try in 3 s')).toBeTruthy();
    await tick(1_500);
    expect(screen.getByText('Next try in 0 s')).toBeTruthy();
  });

  it('ignores an unpaired answer, and Pair again opens the pairing screen', async () => {
    const status = answerStatus({ mode: 'unpaired' });
    const { navigate } = show('LAN_NOT_PAIRED');
    await tick(3_000);
    expect(status).toHaveBeenCalledTimes(3);
    expect(navigate).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Pair again' }));
    expect(navigate.mock.calls).toEqual([['/pair']]);
  });

  it('leaves for "/" once, on the first answer connected without an error, and stops polling when gone', async () => {
    const status = answerStatus(
      linkDown(),
      { mode: 'single' },
      linkDown({ connected: true, error: 'LAN_NOT_READY' }),
      linkDown({ connected: true, error: null }),
    );
    const { navigate, view } = show('LAN_UNREACHABLE');
    await tick(3_000);
    expect(navigate).not.toHaveBeenCalled();
    await tick(3_000);
    expect(navigate.mock.calls).toEqual([['/']]);
    view.unmount();
    const asked = status.mock.calls.length;
    await tick(3_000);
    expect(status).toHaveBeenCalledTimes(asked);
  });

  it('Try now wakes the link and reads its status 400 ms later, busy meanwhile', async () => {
    const calls: string[] = [];
    vi.spyOn(nativeCommands, 'lanStatus').mockImplementation(async () => {
      calls.push('lan_status');
      return linkDown();
    });
    vi.spyOn(nativeCommands, 'lanReconnect').mockImplementation(async () => {
      calls.push('lan_reconnect');
      return {};
    });
    show('LAN_UNREACHABLE');
    await tick(0);
    const tryNow = screen.getByRole('button', { name: 'Try now' });
    fireEvent.click(tryNow);
    await tick(399);
    expect(calls).toEqual(['lan_status', 'lan_reconnect']);
    expect(tryNow.getAttribute('aria-busy')).toBe('true');
    await tick(1);
    expect(calls).toEqual(['lan_status', 'lan_reconnect', 'lan_status']);
    expect(tryNow.getAttribute('aria-busy')).toBeNull();
  });

  it('checks the moved address before calling, and shows the refusal under the input', async () => {
    vi.spyOn(nativeCommands, 'lanStatus').mockReturnValue(new Promise(() => {}));
    const move = vi.spyOn(nativeCommands, 'lanMoveMain').mockRejectedValue(new ServiceCallError('LAN_WRONG_SERVER', 'not the paired main PC'));
    show('LAN_WRONG_SERVER');
    fireEvent.click(screen.getByRole('button', { name: 'The main PC moved? Enter its new address' }));
    const input = screen.getByRole('textbox', { name: "Main PC's new address" });
    expect(document.activeElement).toBe(input);
    const underInput = () => document.getElementById(input.getAttribute('aria-describedby') ?? '')?.textContent;

    fireEvent.change(input, { target: { value: 'a/b' } });
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await tick(0);
    expect(underInput()).toBe("Enter the main PC's address, like 192.168.1.10");
    expect(move).not.toHaveBeenCalled();

    fireEvent.change(input, { target: { value: ' 192.168.1.20 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await tick(0);
    expect(move.mock.calls).toEqual([['192.168.1.20']]);
    expect(underInput()).toBe(
      'The PC at this address is not the main PC this counter trusts. Check the address, and pair again only if the main PC was reinstalled.',
    );
  });
});
