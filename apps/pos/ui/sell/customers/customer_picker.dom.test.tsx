// @vitest-environment jsdom
// The selling screen's customer picker against the real program: Enter picks from the answer to
// the text typed, never from the rows of an earlier text still on show.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { startHost, type Host } from '../../../../../e2e/host-launcher.mjs';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import { HOST_WAIT, type TestContext } from '../../test_support/frame_host';
import { seedStore, seedUser } from '../../test_support/seeds';
import { seedCustomer } from '../../test_support/sale_fixtures';
import { CustomerPicker } from './CustomerPicker';

describe('CustomerPicker', () => {
  let host: Host;
  let base: TestContext;
  const realFetch = globalThis.fetch;

  beforeAll(async () => {
    host = await startHost();
    window.location.hash = `#token=${host.token}`;
    globalThis.fetch = (input, init) => realFetch(new URL(String(input), host.origin), init);
    base = await seedStore();
    const cashier = await seedUser(base, { username: 'bilal', name: 'Bilal', role: 'cashier', pin: '2222' });
    await seedCustomer(base, { name: 'Nadia Noor' });
    await seedCustomer(base, { name: 'Rashid Mehmood' });
    appStore.setState({ ctx: base });
    appStore.getState().signIn(cashier);
  });
  afterAll(async () => {
    appStore.getState().signOut();
    globalThis.fetch = realFetch;
    await host?.stop();
    host?.cleanup();
  });
  afterEach(cleanup);

  it('picks from the answer to the text typed when Enter comes before that answer', async () => {
    const onPick = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <CustomerPicker onPick={onPick} />
      </I18nextProvider>,
    );
    // Every customer is listed, Nadia Noor first and highlighted.
    await screen.findByRole('option', { name: /Rashid Mehmood/ }, HOST_WAIT);
    const search = screen.getByRole('searchbox');
    fireEvent.change(search, { target: { value: 'rashid' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(onPick).not.toHaveBeenCalled();
    await waitFor(() => expect(onPick).toHaveBeenCalledTimes(1), HOST_WAIT);
    expect(onPick.mock.calls[0][0].name).toBe('Rashid Mehmood');

    // Once answered, Enter picks the highlighted row at once.
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(onPick).toHaveBeenCalledTimes(2);
    expect(onPick.mock.calls[1][0].name).toBe('Rashid Mehmood');
  });
});
