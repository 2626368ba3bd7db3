// @vitest-environment jsdom
// The selling screen's quantity field and complete button over the real program: a text that is
// not a whole number is refused, never cut down to its digits; a quantity the pricing refuses
// leaves no older amount, total or sale behind; a line short of stock says why the sale waits.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { messages } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { HOST_WAIT, rowsOf, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedPaymentAccount, seedProduct } from '../../test_support/seeds';
import { SellingScreen } from './SellingScreen';

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), toasts) }));

describe('the selling screen quantity', () => {
  let fh: FrameHost;
  let c: TestContext;
  let cashier: SessionUser;

  beforeAll(async () => {
    ({ fh, c, cashier } = await openCashierScreen());
    await seedPaymentAccount(c, { name: 'Cash', type: 'cash' });
    const tabex = await seedProduct(c, {
      name: 'Tabex',
      strength: '500mg',
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
      ],
    });
    // Three strips on the shelf at Rs 120 a strip.
    await seedBatch(c, { product: tabex, packUnit: tabex.units[1], qty: 30, mrpPerPack: 12_000 });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(cleanup);

  it('refuses a text that is not whole, drops a refused price, and says why a short line waits', async () => {
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <SellingScreen user={cashier} liveSalesButton={null} closeShiftButton={null} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const search = await screen.findByRole('combobox', { name: 'Scan or search medicine' }, HOST_WAIT);
    fireEvent.change(search, { target: { value: 'tabex' } });
    await act(async () => fireEvent.keyDown(search, { key: 'Enter' }));

    const qty = (await screen.findByLabelText('Quantity of Tabex 500mg', {}, HOST_WAIT)) as HTMLInputElement;
    const row = () => screen.getByTestId('cart-row');
    const amount = () => screen.getByTestId('line-amount').textContent;
    const total = () => screen.getByText('Total').closest('div')?.querySelector('dd')?.textContent;
    const complete = () => screen.getByRole('button', { name: /^Complete sale/ }) as HTMLButtonElement;
    const statuses = () => screen.queryAllByRole('status').map((line) => line.textContent);
    const type = (text: string) => fireEvent.change(qty, { target: { value: text } });
    const shown = (want: { amount: string; total: string; enabled: boolean }) =>
      waitFor(() => expect({ amount: amount(), total: total(), enabled: !complete().disabled }).toEqual(want), HOST_WAIT);

    await shown({ amount: 'Rs 120', total: 'Rs 120', enabled: true });
    type('2');
    await shown({ amount: 'Rs 240', total: 'Rs 240', enabled: true });

    // A decimal point typed by habit is refused, never read as 25.
    type('2.5');
    expect(qty.value).toBe('2.5');
    expect(screen.getByRole('alert').textContent).toBe('Enter a whole number');
    expect(qty.getAttribute('aria-invalid')).toBe('true');
    await shown({ amount: 'Rs 240', total: 'Rs 240', enabled: false });
    await act(async () => fireEvent.keyDown(window, { key: 'F9' }));
    expect(toasts.error).toHaveBeenLastCalledWith('Enter a whole number');
    type('3');
    await shown({ amount: 'Rs 360', total: 'Rs 360', enabled: true });
    expect(screen.queryByText('Enter a whole number')).toBeNull();

    // More than a line may hold: the pricing refuses it, and nothing of the older price stays.
    type('999999');
    await screen.findByText('Quantity is too large', {}, HOST_WAIT);
    await shown({ amount: '', total: 'Rs 0', enabled: false });
    await act(async () => fireEvent.keyDown(window, { key: 'F9' }));
    expect(toasts.error).toHaveBeenLastCalledWith('Quantity is too large');

    // One strip more than the shelf holds: the button is off and the panel says why.
    type('4');
    await shown({ amount: 'Rs 360', total: 'Rs 360', enabled: false });
    expect(row().textContent).toContain('Short by 10 Tablets');
    expect(statuses()).toContain('Some items are not in stock. Lower the quantities or use Quick receive.');
    expect(await rowsOf(c, 'SELECT count(*) FROM sales')).toEqual([[0]]);
  });
});
