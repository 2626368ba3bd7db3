// @vitest-environment jsdom
// The supplier return dialog over the real program: quantities in packs or base units, the
// suggested credit and a typed one that a new quantity clears, the checks before sending, and a
// recorded return. On a counter whose answer is lost after the main PC saved the return, the
// dialog checks by the return's id and ends as already recorded; lost before it was sent, it
// says so and sends again under the same id.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { ServiceCallError } from '../../data';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { HOST_WAIT, rowsOf, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedSupplier, type SeededProduct } from '../../test_support/seeds';
import { createBarrier, type WrapDriverOptions } from '../../test_support/wrap_driver';
import { SupplierReturnDialog, type SupplierReturnDialogProps } from './SupplierReturnDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

const lost = () => new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'the main PC did not answer');
/** The lookup of a return by its id, as the service's first check and the checking state make it. */
const isReturnLookup = (sql: string) => /from "purchase_returns" where \("purchase_returns"\."id" = \?/.test(sql);

describe('SupplierReturnDialog', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;
  let panadol: SeededProduct;
  let supplier: { id: string; name: string };
  let batchCount = 0;

  beforeAll(async () => {
    ({ fh, c, owner } = await openCashierScreen());
    panadol = await seedProduct(c, { name: 'Panadol', strength: '500mg', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    supplier = { id: await seedSupplier(c, { name: 'Medi Traders' }), name: 'Medi Traders' };
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
    toasts.error.mockReset();
  });

  /** A batch of the supplier holding 3 strips and 5 tablets, each tablet costing Rs 9.50. */
  const strips = () =>
    seedBatch(c, { product: panadol, packUnit: panadol.units[1], supplierId: supplier.id, qty: 35, unitCostBase: 9_500_000, batchNo: `PX${++batchCount}` });

  async function openDialog(via: TestContext, props: Partial<SupplierReturnDialogProps> = {}) {
    appStore.setState({ ctx: via });
    const onOpenChange = vi.fn();
    const onSaved = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <SupplierReturnDialog actor={owner} supplier={supplier} onOpenChange={onOpenChange} onSaved={onSaved} {...props} />
      </I18nextProvider>,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Return stock to Medi Traders' });
    expect(within(dialog).getByText('Stock goes back to the supplier and their balance is credited.')).toBeTruthy();
    await within(dialog).findByText('Total credit');
    return { dialog, onOpenChange, onSaved };
  }
  const fieldsOf = (dialog: HTMLElement, batchNo: string) => ({
    qty: within(dialog).getByLabelText(`Return quantity for Panadol 500mg batch ${batchNo}`) as HTMLInputElement,
    unit: within(dialog).getByLabelText(`Return unit for Panadol 500mg batch ${batchNo}`) as HTMLSelectElement,
    credit: within(dialog).getByLabelText(`Credit for Panadol 500mg batch ${batchNo}`) as HTMLInputElement,
  });
  const press = (dialog: HTMLElement) => act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Return stock' })));
  const alertText = (dialog: HTMLElement) => within(dialog).getByRole('alert').textContent;

  it('proposes the credit from the cost, keeps a typed one until the quantity changes, checks the rows and records the return', async () => {
    const batch = await strips();
    const { dialog, onOpenChange, onSaved } = await openDialog(c);
    const row = await within(dialog).findByRole('row', { name: new RegExp(batch.batchNo) });
    expect(row.textContent).toContain('3 Strips + 5 Tablets');
    await press(dialog);
    expect(alertText(dialog)).toBe('Enter a quantity for at least one batch');

    const { qty, unit, credit } = fieldsOf(dialog, batch.batchNo);
    fireEvent.change(qty, { target: { value: '2' } });
    expect(credit.placeholder).toBe('190');
    expect(within(dialog).getByText('Rs 190.00')).toBeTruthy();
    fireEvent.change(credit, { target: { value: '185.5' } });
    expect(within(dialog).getByText('Rs 185.50')).toBeTruthy();
    // 2 tablets now: the credit agreed for 2 strips no longer holds.
    fireEvent.change(unit, { target: { value: 'base' } });
    expect([credit.value, credit.placeholder]).toEqual(['', '19']);
    fireEvent.change(qty, { target: { value: '36' } });
    await press(dialog);
    expect(alertText(dialog)).toBe(`Check the quantity and credit for Panadol 500mg batch ${batch.batchNo}`);
    fireEvent.change(qty, { target: { value: '12' } });
    fireEvent.change(credit, { target: { value: '.' } });
    await press(dialog);
    expect(alertText(dialog)).toBe(`Check the quantity and credit for Panadol 500mg batch ${batch.batchNo}`);

    fireEvent.change(credit, { target: { value: '100' } });
    fireEvent.click(within(dialog).getByRole('tab', { name: 'Damaged' }));
    fireEvent.change(within(dialog).getByLabelText('Reason in your own words'), { target: { value: ' Broken in delivery ' } });
    await press(dialog);
    await vi.waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1), HOST_WAIT);
    expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Return recorded');
    expect(onOpenChange).toHaveBeenCalledWith(false);
    const [[returnId, reason]] = await rowsOf(c, 'SELECT r.id, r.reason FROM purchase_returns r JOIN purchase_return_lines l ON l.purchase_return_id = r.id WHERE l.batch_id = ?', [batch.id]);
    expect(reason).toBe('damage');
    expect(await rowsOf(c, 'SELECT qty_base, reason FROM stock_movements WHERE ref_id = ?', [returnId])).toEqual([[-12, 'Broken in delivery']]);
    expect(await rowsOf(c, 'SELECT amount FROM supplier_ledger WHERE ref_id = ?', [returnId])).toEqual([[-10_000]]);
  });

  describe('on a counter', () => {
    afterEach(() => appStore.setState({ lanMode: 'single', counter: null }));
    const counterContext = (wrap: WrapDriverOptions) => testContext(c.storeId, { clock: c.clockMs, wrap });
    const linkUp = () => {
      appStore.getState().setLanMode('counter');
      appStore.getState().setCounter({ mode: 'counter', deviceId: 'pc-2', connected: true, error: null, clockOffsetMs: 0, latencyMs: 5 });
    };
    const returnsOf = (batchId: string) => rowsOf(c, 'SELECT purchase_return_id FROM purchase_return_lines WHERE batch_id = ?', [batchId]);

    it('checks a return whose answer was lost after the main PC saved it, held open, and ends as already recorded', async () => {
      linkUp();
      const batch = await strips();
      // The lookup of the checking state (after the service's own) waits until the test has looked.
      const lookupHeld = createBarrier(2);
      let lookups = 0;
      const via = counterContext({
        inject: [{ batch: 1, when: 'after', fail: lost() }],
        hold: { barrier: lookupHeld, calls: (call) => call.kind === 'query' && isReturnLookup(call.sql) && ++lookups === 2 },
      });
      // As the expiry screen opens it: the whole batch, in tablets.
      const { dialog, onOpenChange, onSaved } = await openDialog(via, { prefill: { batchId: batch.id, qtyBase: 35 } });
      const { qty, unit, credit } = fieldsOf(dialog, batch.batchNo);
      await vi.waitFor(() => expect([qty.value, unit.value, credit.placeholder]).toEqual(['35', 'base', '332.50']));
      await press(dialog);

      await within(dialog).findByText('Checking whether the return was recorded…');
      expect((within(dialog).getByRole('button', { name: 'Return stock' }) as HTMLButtonElement).disabled).toBe(true);
      expect((within(dialog).getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
      fireEvent.keyDown(dialog, { key: 'Escape' });
      expect(onOpenChange).not.toHaveBeenCalled();

      await act(async () => lookupHeld.arrive());
      await vi.waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1), HOST_WAIT);
      expect(toasts.success).toHaveBeenCalledExactlyOnceWith('The main PC had already recorded this return');
      expect(onOpenChange).toHaveBeenCalledWith(false);
      expect(await returnsOf(batch.id)).toHaveLength(1);
    });

    it('says a return lost before it was sent was not recorded, and sends it again under the same id', async () => {
      linkUp();
      const batch = await strips();
      const via = counterContext({ inject: [{ batch: 1, when: 'before', fail: lost() }] });
      const { dialog, onSaved } = await openDialog(via);
      fireEvent.change(fieldsOf(dialog, batch.batchNo).qty, { target: { value: '1' } });
      await press(dialog);
      await vi.waitFor(() => expect(toasts.error).toHaveBeenCalledExactlyOnceWith('The return was not recorded. Return it again when ready.'), HOST_WAIT);
      expect(onSaved).not.toHaveBeenCalled();
      expect((within(dialog).getByRole('button', { name: 'Return stock' }) as HTMLButtonElement).disabled).toBe(false);

      await press(dialog);
      await vi.waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1), HOST_WAIT);
      expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Return recorded');
      const sentIds = via.driver.calls.flatMap((call) => (call.kind === 'batch' ? [call.steps[0].params[0]] : []));
      expect(sentIds).toEqual([(await returnsOf(batch.id))[0][0], (await returnsOf(batch.id))[0][0]]);
    });
  });
});
