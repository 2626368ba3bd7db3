// @vitest-environment jsdom
// The first-run route: the choice on a PC without a store, which also offers pairing this PC as
// a counter, or the blocked screen of a counter whose start-up recorded a LAN problem.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, type AppInfo } from '../data';
import { messages } from '../i18n/i18n';
import { appStore } from '../kit/store/app_store';
import { StartScreen } from './FirstRunScreen';

function show() {
  const navigate = vi.fn();
  render(
    <I18nextProvider i18n={messages}>
      <StartScreen navigate={navigate} />
    </I18nextProvider>,
  );
  return navigate;
}

beforeAll(async () => {
  // The blocked screen's script loads when it is needed; fetched here first, so that the test
  // waits for the screen, not for the transform of the counter area on a busy machine.
  await import('../counter/lazy');
}, 60_000);

beforeEach(() => {
  appStore.setState({ appInfo: { version: '0.2.5' } as unknown as AppInfo, counterProblem: null });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  appStore.setState({ appInfo: null, counterProblem: null });
});

describe('StartScreen', () => {
  it('offers pairing this PC as a counter, which opens the pairing screen', () => {
    const navigate = show();
    expect(screen.getByText('Connect this PC to the main computer of a pharmacy that is already set up.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Pair this PC as a counter' }));
    expect(navigate.mock.calls).toEqual([['/pair']]);
  });

  it("shows a blocked counter's screen for the problem its start-up recorded", async () => {
    vi.spyOn(nativeCommands, 'lanStatus').mockReturnValue(new Promise(() => {}));
    appStore.setState({ counterProblem: { code: 'LAN_REVOKED', message: 'revoked' } });
    show();
    // Its script loads when it is needed.
    expect((await screen.findByRole('heading', { level: 1 })).textContent).toBe('This counter was removed by the owner');
    expect(screen.queryByRole('button', { name: 'Pair this PC as a counter' })).toBeNull();
  });
});
