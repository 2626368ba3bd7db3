// @vitest-environment jsdom
// The missed-sale dialog over the real program: a product found and chosen offers its units;
// typing again forgets it, and the typed name is saved for the signed-in cashier.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { messages } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import {
  HOST_WAIT,
  rowsOf,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { seedBatch, seedProduct } from '../../test_support/seeds';
import { MissedSaleDialog } from './MissedSaleDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

describe('MissedSaleDialog', () => {
  let fh: FrameHost;
  let c: TestContext;
  let cashier: SessionUser;

  beforeAll(async () => {
    ({ fh, c, cashier } = await openCashierScreen());
    const tabex = await seedProduct(c, {
      name: 'Tabex',
      strength: '500mg',
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
      ],
    });
    await seedBatch(c, { product: tabex, packUnit: tabex.units[1], qty: 100 });
  });
  afterAll(async () => {
    cleanup();
    await closeCashierScreen(fh);
  });

  it('forgets a chosen product when the name is typed again, and saves the typed name', async () => {
    const onDone = vi.fn();
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <MissedSaleDialog text="tab" onOpenChange={onOpenChange} onDone={onDone} />
      </I18nextProvider>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Missed sale' });
    const medicine = within(dialog).getByLabelText('Medicine') as HTMLInputElement;
    expect(medicine.value).toBe('tab');

    fireEvent.change(medicine, { target: { value: 'tabe' } });
    fireEvent.click(await within(dialog).findByRole('option', { name: /Tabex 500mg/ }));
    expect(medicine.value).toBe('Tabex 500mg');
    const unit = within(dialog).getByLabelText('In') as HTMLSelectElement;
    // The default unit is the largest one in stock.
    expect([...unit.options].map((o) => [o.text, o.selected])).toEqual([
      ['Strip', true],
      ['Tablet', false],
    ]);
    expect(within(dialog).queryByText('This one is not in your list. It will be saved as typed.')).toBeNull();

    fireEvent.change(medicine, { target: { value: 'Xyzmed syrup' } });
    expect(within(dialog).queryByLabelText('In')).toBeNull();
    expect(within(dialog).getByText('This one is not in your list. It will be saved as typed.')).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('How many'), { target: { value: '2' } });
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Save' })));

    await vi.waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false), HOST_WAIT);
    expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Noted. It will show on the Reorder list.');
    const rows = await rowsOf(c, 'SELECT id, product_id, name, qty, unit_name, qty_base, user_id FROM missed_sales');
    expect(rows).toEqual([[onDone.mock.calls[0][0], null, 'Xyzmed syrup', 2, '', 2, cashier.id]]);
  });
});
