// @vitest-environment jsdom
// The quick receive dialog over the real program: a cashier fills in a batch with a past
// expiry, confirms it, the owner's PIN approves, and the batch with its stock is written for
// the owner; a quantity that is not whole is refused as typed; a cancelled approval is silent
// and a refusal is told in the dialog.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { messages } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import { expiryOfMonth } from '../../stock';
import {
  HOST_WAIT,
  auditRows,
  rowsOf,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { seedBatch, seedProduct, type SeededProduct } from '../../test_support/seeds';
import { QuickReceiveDialog } from './QuickReceiveDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

describe('QuickReceiveDialog', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let tabex: SeededProduct;

  beforeAll(async () => {
    ({ fh, c, owner, cashier } = await openCashierScreen());
    tabex = await seedProduct(c, {
      name: 'Tabex',
      strength: '500mg',
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
        { name: 'Box', factor: 100, canSell: false },
      ],
    });
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });

  /** Renders the dialog for Tabex once its units are in; `type` fills a field by its label. */
  async function openDialog() {
    const onReceived = vi.fn();
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <QuickReceiveDialog
            product={{ productId: tabex.id, name: tabex.name, strength: tabex.strength }}
            onOpenChange={onOpenChange}
            onReceived={onReceived}
          />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Quick receive: Tabex 500mg' });
    await vi.waitFor(() => expect((within(dialog).getByLabelText('Unit') as HTMLSelectElement).options).toHaveLength(3), HOST_WAIT);
    const type = (label: string, value: string) => fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    return { dialog, type, onReceived, onOpenChange };
  }

  it('receives a past-expiry batch once confirmed and approved by the owner', async () => {
    const { dialog, type, onReceived, onOpenChange } = await openDialog();
    // Every unit is offered, the largest first and chosen, though boxes are not sold as such.
    const unit = within(dialog).getByLabelText('Unit') as HTMLSelectElement;
    expect([...unit.options].map((o) => [o.text, o.selected])).toEqual([
      ['Box', true],
      ['Strip', false],
      ['Tablet', false],
    ]);
    type('Batch #', 'abc1');
    type('Expiry month', '1');
    type('Expiry year', '26');
    type('Quantity', '2');
    type('MRP per unit (Rs)', '1,050');
    type('Trade price per unit (Rs)', '900');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Receive stock' }));

    // The test clock stands in December 2026: January's stock can only go back to the supplier.
    const past = screen.getByRole('dialog', { name: 'This expiry is in the past' });
    expect(within(past).getByText(/The expiry 01\/26 is in a past month/)).toBeTruthy();
    await act(async () => fireEvent.click(within(past).getByRole('button', { name: 'Record anyway' })));
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));

    await vi.waitFor(() => expect(onReceived).toHaveBeenCalledTimes(1), HOST_WAIT);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Stock received');
    const [batchId] = onReceived.mock.calls[0];
    const batch = await rowsOf(c, 'SELECT batch_no, expiry, pack_unit_id, mrp_per_pack, trade_price_per_pack FROM batches WHERE id = ?', [
      batchId,
    ]);
    expect(batch).toEqual([['ABC1', expiryOfMonth(1, 2026), tabex.units[2].id, 105_000, 90_000]]);
    expect(await rowsOf(c, 'SELECT qty_base, user_id FROM stock_movements WHERE batch_id = ?', [batchId])).toEqual([[200, owner.id]]);
    expect(await auditRows(c, 'auth.owner_approval')).toEqual([
      expect.objectContaining({
        userId: cashier.id,
        approvedBy: owner.id,
        details: { approvedAction: 'inventory.quick_receive', productId: tabex.id },
      }),
    ]);
  });

  it('refuses a quantity with anything but digits as typed, never as its digits', async () => {
    const { dialog, type, onReceived } = await openDialog();
    type('Batch #', 'qty1');
    type('Expiry month', '12');
    type('Expiry year', '27');
    type('MRP per unit (Rs)', '10');
    const quantity = within(dialog).getByLabelText('Quantity') as HTMLInputElement;
    for (const text of ['-5', '2.5', '5x']) {
      type('Quantity', text);
      await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Receive stock' })));
      expect([quantity.value, within(dialog).getAllByRole('alert').map((alert) => alert.textContent)], text).toEqual([text, ['Enter a whole number of 1 or more']]);
    }
    expect(screen.queryByRole('dialog', { name: 'Owner approval needed' })).toBeNull();
    expect(onReceived).not.toHaveBeenCalled();
    expect(await rowsOf(c, "SELECT count(*) FROM batches WHERE batch_no = 'QTY1'")).toEqual([[0]]);
  });

  it('says nothing on a cancelled approval, and shows a batch already there in the dialog', async () => {
    await seedBatch(c, { product: tabex, batchNo: 'XYZ9', qty: 5 });
    const { dialog, type, onReceived } = await openDialog();
    type('Batch #', 'xyz9');
    type('Expiry month', '12');
    type('Expiry year', '27');
    type('Quantity', '1');
    type('MRP per unit (Rs)', '10');
    const receive = () => act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Receive stock' })));
    await receive();
    const asked = screen.getByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.click(within(asked).getByRole('button', { name: 'Cancel' })));
    expect(within(dialog).queryByRole('alert')).toBeNull();

    await receive();
    const approval = screen.getByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));
    await vi.waitFor(() => expect(within(dialog).getAllByRole('alert')).toHaveLength(2), HOST_WAIT);
    expect(within(dialog).getAllByRole('alert').map((alert) => alert.textContent)).toEqual([
      'This batch already exists',
      'Batch XYZ9 already exists for Tabex 500mg. Adjust it in Inventory instead',
    ]);
    expect(onReceived).not.toHaveBeenCalled();
    expect(await rowsOf(c, "SELECT count(*) FROM batches WHERE batch_no = 'XYZ9'")).toEqual([[1]]);
  });
});
