// @vitest-environment jsdom
// "Bulk add stock" over the real program, a cashier signed in and the owner approving: a chip of
// a store product fills its row, a new product's row takes its form's units, empty fields stop
// the save, and after the import only the row that failed stays, with its reason.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import { loadStoreSettings } from '../../kit/store/store_settings';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { auditRows, HOST_WAIT, rowsOf, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct } from '../../test_support/seeds';
import { BulkAddDialog } from './BulkAddDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

describe('BulkAddDialog', () => {
  let fh: FrameHost;
  let c: TestContext;

  beforeAll(async () => {
    ({ fh, c } = await openCashierScreen());
    appStore.setState({ store: await loadStoreSettings(c) });
    const panadol = await seedProduct(c, {
      name: 'Panadol',
      strength: '500mg',
      units: [{ name: 'tablet', factor: 1 }, { name: 'strip', factor: 10 }, { name: 'box', factor: 200 }],
    });
    await seedBatch(c, { product: panadol, qty: 10, batchNo: 'PN1' });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
  });

  const field = (label: string, row: number) => screen.getByLabelText(`${label} ${row}`) as HTMLInputElement;
  const type = (label: string, row: number, value: string) => fireEvent.change(field(label, row), { target: { value } });

  it('fills a row from a store product, stops on empty fields, and keeps only the row the import refused', async () => {
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <BulkAddDialog open onOpenChange={onOpenChange} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    type('Product', 1, 'panad');
    fireEvent.click(await screen.findByRole('button', { name: 'Panadol 500mg' }, HOST_WAIT));
    await waitFor(() => expect(field('Product', 1).value).toBe('Panadol 500mg'), HOST_WAIT);
    expect([field('Base unit', 1).value, field('Strip unit', 1).value, field('Pieces per strip', 1).value, field('Box unit', 1).value, field('Strips per box', 1).value]).toEqual([
      'tablet',
      'strip',
      '10',
      'box',
      '20',
    ]);
    for (const [label, value] of [['Batch', 'pn1'], ['Month', '5'], ['Year', '27'], ['Quantity', '2'], ['MRP (Rs)', '700']]) type(label, 1, value);
    expect(field('Batch', 1).value).toBe('PN1');
    expect(screen.getByText('Rs 3.50/tablet · Rs 35/strip')).toBeTruthy();
    // Folded, the row reads as a line: the count in the plural of its unit.
    fireEvent.click(screen.getByRole('button', { name: 'Row 1' }));
    fireEvent.click(screen.getByRole('button', { name: 'Panadol 500mg · PN1 · 2 boxes' }));

    fireEvent.click(screen.getByRole('button', { name: 'Add row' }));
    type('Product', 2, 'Brand New Syrup');
    await screen.findByText('No match. Saved as a new product', {}, HOST_WAIT);
    fireEvent.change(screen.getByLabelText('Dosage form 2'), { target: { value: 'Syrup' } });
    expect([field('Base unit', 2).value, field('Strip unit', 2).value, field('Box unit', 2).value]).toEqual(['bottle', '', '']);

    fireEvent.click(screen.getByRole('button', { name: 'Add stock' }));
    await screen.findByText('Fix the highlighted rows before adding.');
    expect(screen.getAllByText('Enter a batch number')).toHaveLength(1);
    expect(screen.queryByRole('dialog', { name: 'Owner approval needed' })).toBeNull();

    for (const [label, value] of [['Batch', 's1'], ['Month', '1'], ['Year', '2028'], ['Quantity', '5'], ['MRP (Rs)', '150']]) type(label, 2, value);
    fireEvent.click(screen.getByRole('button', { name: 'Add stock' }));
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));

    await screen.findByText('1 added, 1 with errors. Fix the highlighted rows and add again.', {}, HOST_WAIT);
    expect(screen.getByText('Row 1: Batch "PN1" already exists for Panadol 500mg')).toBeTruthy();
    expect(screen.queryByLabelText('Product 2')).toBeNull();
    expect(field('Product', 1).value).toBe('Panadol 500mg');
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(await rowsOf(c, "SELECT b.batch_no, bb.qty_on_hand FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id JOIN products p ON p.id = b.product_id WHERE p.name = 'Brand New Syrup'")).toEqual([['S1', 5]]);
    expect(await auditRows(c, 'inventory.opening_stock_imported')).toHaveLength(1);

    type('Batch', 1, 'PN2');
    fireEvent.click(screen.getByRole('button', { name: 'Add stock' }));
    const again = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(again).getByLabelText('PIN'), { target: { value: '1357' } }));
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('1 batch added'), HOST_WAIT);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(await rowsOf(c, "SELECT qty_on_hand FROM batches JOIN batch_balances ON batch_id = id WHERE batch_no = 'PN2'")).toEqual([[400]]);
  });
});
