// @vitest-environment jsdom
// Receiving from the incoming tab against the real program, the cloud's answers staged: the
// claim opens the dialog, a count that is not whole keeps the line's last count, a short count
// asks for the transit-loss confirmation, the receipt is booked and its completion, offline,
// leaves it finishing.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { startHost, type Host } from '../../../../../e2e/host-launcher.mjs';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import { HOST_WAIT, rowsOf, type TestContext } from '../../test_support/frame_host';
import { seedStore, seedUser } from '../../test_support/seeds';
import { incomingPayload } from '../../test_support/transfer_payloads';
import type { IncomingRow } from '../lists/incoming_rows';
import { IncomingTab } from './IncomingTab';

describe('receiving from the incoming tab', () => {
  let host: Host;
  let base: TestContext;
  const realFetch = globalThis.fetch;
  const payload = incomingPayload([{ qtyBase: 100, unitCostBase: 10_000, snapshot: { productName: 'Ventolin', strength: '100 mcg' } }]);
  const calls: string[] = [];

  beforeAll(async () => {
    host = await startHost();
    window.location.hash = `#token=${host.token}`;
    globalThis.fetch = (input, init) => {
      const url = new URL(String(input), host.origin);
      const command = /\/ipc\/(\w+)$/.exec(url.pathname)?.[1] ?? '';
      calls.push(command);
      if (command === 'transfer_claim') return Promise.resolve(new Response(JSON.stringify({ ok: payload })));
      if (command === 'transfer_complete') return Promise.resolve(new Response(JSON.stringify({ err: { code: 'CLOUD_OFFLINE', message: 'offline' } })));
      if (command === 'cloud_sync_now') return Promise.resolve(new Response(JSON.stringify({ ok: null })));
      return realFetch(url, init);
    };
    base = await seedStore();
    const owner = await seedUser(base, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    appStore.setState({ ctx: base });
    appStore.getState().signIn(owner);
  });
  afterAll(async () => {
    cleanup();
    appStore.getState().signOut();
    globalThis.fetch = realFetch;
    await host?.stop();
    host?.cleanup();
  });

  it('claims, books a short receipt after the confirmation and completes it later', async () => {
    const row: IncomingRow = { id: payload.id, transferNo: payload.transferNo, fromStoreName: 'Gulberg', date: payload.sentAt, totalCost: 100, state: 'new', receipt: null };
    const onChanged = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <IncomingTab rows={[row]} onChanged={onChanged} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Receive' }));
    const dialog = await screen.findByRole('dialog', {}, HOST_WAIT);
    await within(dialog).findByText('New product', {}, HOST_WAIT);
    const count = within(dialog).getByLabelText('Received');
    expect((count as HTMLInputElement).value).toBe('1');
    fireEvent.change(within(dialog).getByLabelText('Unit'), { target: { value: '1' } });
    expect((count as HTMLInputElement).value).toBe('100');
    // A count with anything but digits is never read as its digits: the line keeps its 100.
    const receivedTotal = () => dialog.querySelector('[data-total="received"]')?.textContent;
    const kept = receivedTotal();
    expect(kept).not.toBe('-');
    for (const text of ['-5', '2.5', '5x']) {
      fireEvent.change(count, { target: { value: text } });
      expect(
        [(count as HTMLInputElement).value, receivedTotal(), within(dialog).queryByText('Enter a whole number') !== null, within(dialog).getByRole('button', { name: 'Receive stock' })],
        text,
      ).toEqual([text, kept, true, expect.objectContaining({ disabled: true })]);
    }
    fireEvent.change(count, { target: { value: '101' } });
    expect(within(dialog).getByText(/^Only .* were sent$/)).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Receive stock' })).toHaveProperty('disabled', true);
    fireEvent.change(count, { target: { value: '90' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Receive stock' }));
    const confirm = await screen.findByRole('dialog', { name: `Receive ${payload.transferNo} with a transit loss?` }, HOST_WAIT);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Receive stock' }));
    await waitFor(() => expect(calls).toContain('cloud_sync_now'), HOST_WAIT);
    expect(calls.filter((c) => c === 'transfer_complete')).toHaveLength(1);
    expect(await rowsOf(base, 'SELECT total_cost_received, total_cost_lost FROM stock_transfer_receipts WHERE transfer_id = ?', [payload.id])).toEqual([[90, 10]]);
    expect(await rowsOf(base, "SELECT count(*) FROM products WHERE name = 'Ventolin'")).toEqual([[1]]);
  });
});
