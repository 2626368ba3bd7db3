// @vitest-environment jsdom
// The unknown barcode dialog over the real program: a cashier finds the product, the owner's PIN
// approves the link, the barcode row is written for the owner and the product is added in the
// chosen unit; a cancelled approval writes nothing and says nothing.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { messages } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import {
  HOST_WAIT,
  auditRows,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { seedBatch, seedProduct, type SeededProduct } from '../../test_support/seeds';
import { UnknownBarcodeDialog } from './UnknownBarcodeDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

const CODE = '8964000000999';

describe('UnknownBarcodeDialog', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let product: SeededProduct;

  beforeAll(async () => {
    ({ fh, c, owner, cashier } = await openCashierScreen());
    product = await seedProduct(c, {
      name: 'Panadol',
      strength: '500mg',
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
        { name: 'Box', factor: 100 },
      ],
    });
    await seedBatch(c, { product, packUnit: product.units[2], qty: 300 });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
  });

  const barcodeRows = async () =>
    (await c.driver.query('SELECT product_id, unit_id, code FROM product_barcodes WHERE code = ?', [CODE], 'all')).rows;

  /** Opens the dialog, finds Panadol and chooses the strip. */
  async function chooseStrip(onAdd = vi.fn(), onOpenChange = vi.fn()) {
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <UnknownBarcodeDialog code={CODE} onOpenChange={onOpenChange} onAdd={onAdd} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Unknown barcode' });
    expect(within(dialog).getByText(`${CODE} is not linked to any product. Find the product to link it (owner PIN).`)).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('Find the product'), { target: { value: 'pana' } });
    const option = await within(dialog).findByRole('option', { name: /Panadol 500mg/ });
    fireEvent.click(option);
    const unit = within(dialog).getByLabelText('This barcode is on') as HTMLSelectElement;
    // The largest unit comes preselected; the barcode here is on the strip.
    await vi.waitFor(() => expect(unit.options).toHaveLength(3), HOST_WAIT);
    expect([...unit.options].map((o) => [o.text, o.selected])).toEqual([
      ['one Box', true],
      ['one Strip', false],
      ['one Tablet', false],
    ]);
    fireEvent.change(unit, { target: { value: product.units[1].id } });
    return { dialog, onAdd, onOpenChange };
  }

  it('a cancelled approval writes nothing and shows nothing', async () => {
    const { dialog, onAdd } = await chooseStrip();
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Link and add' })));
    const approval = screen.getByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.click(within(approval).getByRole('button', { name: 'Cancel' })));
    expect(screen.queryByRole('dialog', { name: 'Owner approval needed' })).toBeNull();
    expect(within(dialog).queryByRole('alert')).toBeNull();
    expect(await barcodeRows()).toEqual([]);
    expect(onAdd).not.toHaveBeenCalled();
  });

  it("links the code for the approving owner, then adds the product in the chosen unit", async () => {
    const { dialog, onAdd, onOpenChange } = await chooseStrip();
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Link and add' })));
    const approval = screen.getByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));

    await vi.waitFor(() => expect(onAdd).toHaveBeenCalledTimes(1), HOST_WAIT);
    const [added, unitId] = onAdd.mock.calls[0];
    expect([added.productId, unitId]).toEqual([product.id, product.units[1].id]);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Barcode linked');
    expect(await barcodeRows()).toEqual([[product.id, product.units[1].id, CODE]]);
    expect(await auditRows(c, 'auth.owner_approval')).toEqual([
      expect.objectContaining({ userId: cashier.id, approvedBy: owner.id, details: { approvedAction: 'catalog.barcode_linked', code: CODE } }),
    ]);
    expect(await auditRows(c, 'catalog.barcode_linked')).toEqual([expect.objectContaining({ userId: owner.id, entity: 'product_barcodes' })]);
  });
});
