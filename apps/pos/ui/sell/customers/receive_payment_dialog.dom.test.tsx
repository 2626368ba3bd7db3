// @vitest-environment jsdom
// The payment dialog on a counter against the real program: a lost answer after the payment was
// saved ends in the already-saved text; one lost before it was saved lets the cashier try again
// under the same id; while the link to the main PC is down nothing is looked up.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { startHost, type Host } from '../../../../../e2e/host-launcher.mjs';
import { ServiceCallError, type PlanStep } from '../../data';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { CounterStatus } from '../../kit/store/counter_status';
import type { SessionUser } from '../../kit/store/session_user';
import { testContext, type TestContext } from '../../test_support/frame_host';
import { seedStore, seedUser } from '../../test_support/seeds';
import { seedCustomer } from '../../test_support/sale_fixtures';
import type { BatchInjection, WrappedDriver } from '../../test_support/wrap_driver';
import { openShift } from '../shifts/open_shift';
import { getCustomer } from './customer_reads';
import { ReceivePaymentDialog } from './ReceivePaymentDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

const PC = 'device-counter-1';
const lost = () => new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'the main PC did not answer');
const linkUp = (connected: boolean): CounterStatus => ({ mode: 'counter', deviceId: PC, connected, error: null, clockOffsetMs: 0, latencyMs: 1 });

describe('ReceivePaymentDialog on a counter', () => {
  let host: Host;
  let base: TestContext;
  let cashier: SessionUser;
  let customers = 0;
  const realFetch = globalThis.fetch;

  beforeAll(async () => {
    host = await startHost();
    // The page as the host serves it: the run's token in the address, its relative addresses sent to the host.
    window.location.hash = `#token=${host.token}`;
    globalThis.fetch = (input, init) => realFetch(new URL(String(input), host.origin), init);
    base = await seedStore({ deviceId: PC });
    cashier = await seedUser(base, { username: 'bilal', name: 'Bilal', role: 'cashier', pin: '2222' });
    await openShift(base, cashier, { openingCash: 0 });
  });
  afterAll(async () => {
    globalThis.fetch = realFetch;
    await host?.stop();
    host?.cleanup();
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
    toasts.error.mockReset();
    appStore.getState().signOut();
  });

  /** The dialog for a customer owing Rs 500, on a counter whose driver loses answers as told. */
  async function open(inject: BatchInjection[], connected = true) {
    const ctx = testContext(base.storeId, { clock: base.clockMs, deviceId: PC, wrap: { inject } });
    const customerId = await seedCustomer(base, { name: `Customer ${++customers}` });
    await base.driver.batch([
      {
        sql: "INSERT INTO customer_ledger (id, store_id, customer_id, amount, type, created_at) VALUES (?, ?, ?, 50000, 'adjustment', 1)",
        params: [base.ids.newId(), base.storeId, customerId],
      },
    ]);
    appStore.setState({ ctx });
    const state = appStore.getState();
    state.signIn(cashier);
    state.setLanMode('counter');
    state.setCounter(linkUp(connected));
    const onClose = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <ReceivePaymentDialog customer={await getCustomer(base, customerId)} onClose={onClose} />
      </I18nextProvider>,
    );
    await screen.findByRole('option', { name: 'Cash' });
    return { ctx: ctx as TestContext & { driver: WrappedDriver }, customerId, onClose };
  }

  const receive = () => fireEvent.click(screen.getByRole('button', { name: 'Receive payment' }));
  const paymentIdsSent = (driver: WrappedDriver) =>
    driver.calls.flatMap((c) => (c.kind === 'batch' ? c.steps.filter((s: PlanStep) => s.sql.startsWith('insert into "customer_payments"')) : [])).map((s) => s.params[0]);
  const lookups = (driver: WrappedDriver) =>
    driver.calls.filter((c) => c.kind === 'query' && c.sql.includes('from "customer_payments"') && c.sql.includes('"id" = ?')).length;

  it('waits, unclosable, while it checks a payment whose answer was lost, then says it was already saved', async () => {
    const { ctx, onClose } = await open([{ batch: 1, when: 'after', fail: lost() }]);
    expect((screen.getByLabelText('Amount (Rs)') as HTMLInputElement).value).toBe('500');
    receive();
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('The main PC had already saved this payment: Rs 500 received'));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(paymentIdsSent(ctx.driver)).toHaveLength(1);
    expect(lookups(ctx.driver)).toBeGreaterThanOrEqual(2);
  });

  it('says the payment was not saved when the lookup finds nothing, and tries again under the same id', async () => {
    const { ctx, customerId, onClose } = await open([{ batch: 1, when: 'before', fail: lost() }]);
    receive();
    await screen.findByText('The payment was not saved. Receive it again when ready.');
    expect(onClose).not.toHaveBeenCalled();
    expect(toasts.success).not.toHaveBeenCalled();

    receive();
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Rs 500 received'));
    const [first, second] = paymentIdsSent(ctx.driver);
    expect(second).toBe(first);
    expect((await getCustomer(base, customerId)).balance).toBe(0);
  });

  it('looks nothing up while the link is down, and keeps the dialog open until it is back', async () => {
    const { ctx, onClose } = await open([{ batch: 1, when: 'after', fail: lost() }], false);
    receive();
    await screen.findByText('Checking whether the payment was saved…');
    const buttons = screen.getAllByRole('button').filter((b) => b.textContent !== '') as HTMLButtonElement[];
    expect(buttons.every((b) => b.disabled)).toBe(true);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await act(async () => {});
    expect(onClose).not.toHaveBeenCalled();
    const before = lookups(ctx.driver);

    await act(async () => appStore.getState().setCounter(linkUp(true)));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(lookups(ctx.driver)).toBe(before + 1);
    expect(toasts.success).toHaveBeenCalledWith('The main PC had already saved this payment: Rs 500 received');
  });
});
