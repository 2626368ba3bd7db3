// @vitest-environment jsdom
// The product dialog's details and units over the real program: a new product's form (the
// store's tax, units that follow the dosage form, the unit checks, a salt typed in, the reorder
// level typed in strips) created as the approving owner; an existing product's level shown back
// in strips; and a unit on stock that can be hidden but not removed.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { queryStep } from '../../data';
import { store } from '../../data/schema';
import { messages } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { HOST_WAIT, rowsOf, runSteps, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct } from '../../test_support/seeds';
import { ProductDialog } from './ProductDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

// jsdom has no ResizeObserver; the checkboxes measure themselves with one.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

describe('ProductDialog details and units', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;

  beforeAll(async () => {
    ({ fh, c, owner } = await openCashierScreen());
    await runSteps(c, [queryStep(c.db.update(store).set({ defaultTaxBps: 1_750 }), 1)]);
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
    toasts.error.mockReset();
  });

  async function open(productId: string | null, title: string) {
    const onChanged = vi.fn();
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <ProductDialog productId={productId} onOpenChange={onOpenChange} onChanged={onChanged} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = await screen.findByRole('dialog', { name: title }, HOST_WAIT);
    const field = (label: string) => within(dialog).getByLabelText(label) as HTMLInputElement;
    const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
    const press = (name: string) => act(async () => fireEvent.click(within(dialog).getByRole('button', { name })));
    return { dialog, field, type, press, onChanged, onOpenChange };
  }
  const approve = async () => {
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' }, HOST_WAIT);
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));
  };

  it('creates a new product with the units of its form, its salt, barcode and level in strips', async () => {
    const { dialog, field, type, press, onChanged } = await open(null, 'New product');
    await within(dialog).findByLabelText('Name', {}, HOST_WAIT);
    expect([field('Tax %').value, field('Base unit').value, field('Strip unit').value, field('Box unit').value]).toEqual(['17.5', 'tablet', 'strip', 'box']);

    type('Dosage form', 'Syrup');
    expect(field('Base unit').value).toBe('bottle');
    expect(within(dialog).queryByLabelText('Strip unit')).toBeNull();
    expect(within(dialog).getByLabelText('Reorder level (bottle)')).toBeTruthy();
    type('Dosage form', 'Tablet');
    expect([field('Base unit').value, field('Strip unit').value, field('Box unit').value]).toEqual(['tablet', 'strip', 'box']);

    type('Name', 'Panamol');
    type('Strength', '500mg');
    type('Per box', '20');
    await press('Add product');
    expect(within(dialog).getByText('Enter how many pieces are in a strip')).toBeTruthy();
    type('Per strip', '10');
    type('Tax %', '');
    await press('Add product');
    expect(within(dialog).getByText('Enter the tax %')).toBeTruthy();
    type('Tax %', '17');
    type('Reorder level (strip)', '2');
    const salt = within(dialog).getByRole('combobox', { name: 'Search a salt, e.g. paracetamol' });
    fireEvent.focus(salt);
    fireEvent.change(salt, { target: { value: 'Paracetamol' } });
    await within(dialog).findByText('Add "Paracetamol" as a new salt', {}, HOST_WAIT);
    fireEvent.keyDown(salt, { key: 'Enter' });
    type('Strength of Paracetamol', '500mg');
    type('Barcode (optional)', '89012345');
    await press('Add product');
    await approve();

    await within(dialog).findByRole('tab', { name: 'Stock' }, HOST_WAIT);
    expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Product created');
    expect(onChanged).toHaveBeenCalled();
    const [[id, reorder, tax]] = await rowsOf(c, "SELECT id, reorder_level, tax_bps FROM products WHERE name = 'Panamol'");
    expect([reorder, tax]).toEqual([20, 1_700]);
    expect(await rowsOf(c, 'SELECT name, factor, is_base FROM product_units WHERE product_id = ? ORDER BY factor', [id])).toEqual([
      ['tablet', 1, 1],
      ['strip', 10, 0],
      ['box', 200, 0],
    ]);
    expect(await rowsOf(c, 'SELECT b.code, u.name FROM product_barcodes b JOIN product_units u ON u.id = b.unit_id WHERE b.product_id = ?', [id])).toEqual([['89012345', 'box']]);
    expect(await rowsOf(c, 'SELECT g.name, pg.strength FROM product_generics pg JOIN generics g ON g.id = pg.generic_id WHERE pg.product_id = ?', [id])).toEqual([['Paracetamol', '500mg']]);
    expect(await rowsOf(c, "SELECT user_id FROM audit_log WHERE action = 'catalog.product_created' AND entity_id = ?", [id])).toEqual([[owner.id]]);
  });

  it('shows an existing level in strips, and keeps a unit on stock while hiding it', async () => {
    const product = await seedProduct(c, {
      name: 'Brufex',
      strength: '400mg',
      reorderLevel: 25,
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
        { name: 'Box', factor: 100 },
      ],
    });
    await seedBatch(c, { product, packUnit: product.units[1], qty: 30 });
    const { dialog, field, type, press } = await open(product.id, 'Brufex 400mg');
    fireEvent.click(await within(dialog).findByRole('tab', { name: 'Details' }, HOST_WAIT));
    expect(field('Reorder level (Strip)').value).toBe('2.5');
    // On stock: it can be deactivated, not deleted.
    expect(within(dialog).queryByRole('button', { name: 'Delete' })).toBeNull();

    fireEvent.click(within(dialog).getByRole('tab', { name: 'Units & barcodes' }));
    expect(within(dialog).getByRole('row', { name: /^Box/ }).textContent).toContain('10 Strips (100 Tablets)');
    expect((within(dialog).getByRole('button', { name: 'Remove Strip' }) as HTMLButtonElement).disabled).toBe(true);
    type('New unit name', 'Pack');
    type('Holds', '1');
    type('of', product.units[2].id);
    expect(within(dialog).getByText('1 Pack = 1 Box = 100 Tablets')).toBeTruthy();
    await press('Add unit');
    expect(within(dialog).getByText('Another unit already holds 100 Tablets. Each unit needs its own size')).toBeTruthy();

    for (const label of ['Can sell Strip', 'Can buy Strip']) {
      await act(async () => fireEvent.click(within(dialog).getByLabelText(label)));
      await approve();
      await vi.waitFor(async () => expect((within(dialog).getByLabelText(label) as HTMLInputElement).checked).toBe(false), HOST_WAIT);
    }
    expect(await rowsOf(c, 'SELECT can_sell, can_buy, deleted_at FROM product_units WHERE id = ?', [product.units[1].id])).toEqual([[0, 0, null]]);
  });

  it('deletes a product nothing refers to, once confirmed and approved, and closes', async () => {
    const product = await seedProduct(c, { name: 'Zyrtol', strength: '10mg' });
    const { dialog, onChanged, onOpenChange } = await open(product.id, 'Zyrtol 10mg');
    fireEvent.click(await within(dialog).findByRole('button', { name: 'Delete' }, HOST_WAIT));
    const confirm = screen.getByRole('dialog', { name: 'Delete this product?' });
    await act(async () => fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' })));
    await approve();
    await vi.waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false), HOST_WAIT);
    expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Product deleted');
    expect(onChanged).toHaveBeenCalled();
    const [[deletedAt]] = await rowsOf(c, 'SELECT deleted_at FROM products WHERE id = ?', [product.id]);
    expect(deletedAt).not.toBeNull();
  });
});
