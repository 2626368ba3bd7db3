// @vitest-environment jsdom
// The return dialog over the real program: an invoice number typed and entered as a scanner does
// it loads the sale; one strip goes back damaged with the owner's PIN. On a counter whose answer
// is lost, the return is pending until the lookup by its id decides: found, it finishes once;
// not found, the next try sends the same id.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { ServiceCallError } from '../../data';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import type { StoreSettings } from '../../kit/store/store_settings';
import {
  HOST_WAIT,
  rowsOf,
  testContext,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { seedCustomer } from '../../test_support/sale_fixtures';
import { seedBatch, seedProduct, type SeededBatch, type SeededProduct } from '../../test_support/seeds';
import { createBarrier, type WrapDriverOptions } from '../../test_support/wrap_driver';
import { completeSale } from '../complete_sale';
import { drawerKickBytes } from '../receipt/escpos';
import { openShift } from '../shifts/open_shift';
import { ReturnDialog } from './ReturnDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

const rs = (rupees: number) => rupees * 100;
const lost = () => new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'the main PC did not answer');
/** The lookup of a return by its id, as processReturn's first check and the pending watch make it. */
const isReturnLookup = (sql: string) => /from "sale_returns" where \("sale_returns"\."id" = \?/.test(sql);

describe('ReturnDialog', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let panadol: SeededProduct;
  let batch: SeededBatch;

  beforeAll(async () => {
    ({ fh, c, owner, cashier } = await openCashierScreen());
    await openShift(c, cashier, { openingCash: 0 });
    panadol = await seedProduct(c, { name: 'Panadol', strength: '500mg', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    batch = await seedBatch(c, { product: panadol, packUnit: panadol.units[1], mrpPerPack: rs(95), qty: 1_000, batchNo: 'PX12' });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
    toasts.error.mockReset();
    appStore.setState({ store: null });
  });

  /** A cash sale of two strips; answers its number. */
  async function soldTwoStrips(): Promise<string> {
    const [cash] = (await rowsOf(c, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0];
    const { sale } = await completeSale(
      c,
      cashier,
      { cart: { lines: [{ productId: panadol.id, unitId: panadol.units[1].id, qty: 2 }] }, payments: [{ accountId: String(cash), amount: rs(190) }] },
      null,
    );
    return sale.invoiceNo;
  }

  /** Opens the dialog on a context, scans the invoice and types one strip back with a reason. */
  async function oneStripBack(via: TestContext, invoiceNo: string) {
    appStore.setState({ ctx: via });
    const onOpenChange = vi.fn();
    const onReturned = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <ReturnDialog onOpenChange={onOpenChange} onReturned={onReturned} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Sale return' });
    expect(within(dialog).getByText("Scan the receipt barcode or type the invoice number. Returns need the owner's PIN.")).toBeTruthy();
    const field = within(dialog).getByLabelText('Invoice number') as HTMLInputElement;
    // A scanner types the number and Enter at once.
    fireEvent.change(field, { target: { value: invoiceNo.toLowerCase() } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await within(dialog).findByText(invoiceNo);
    // The field is emptied and focused once the sale is shown, not necessarily in the same render.
    await waitFor(() => {
      expect(field.value).toBe('');
      expect(document.activeElement).toBe(field);
    });

    const qty = within(dialog).getByLabelText('Return quantity of Panadol 500mg, batch PX12') as HTMLInputElement;
    expect(qty.placeholder).toBe('≤ 2');
    fireEvent.change(within(dialog).getByLabelText('Return unit for Panadol 500mg, batch PX12'), { target: { value: 'base' } });
    expect(qty.placeholder).toBe('≤ 20');
    fireEvent.change(within(dialog).getByLabelText('Return unit for Panadol 500mg, batch PX12'), { target: { value: 'sold' } });
    fireEvent.change(qty, { target: { value: '3' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Return items' }));
    expect(within(dialog).getByRole('alert').textContent).toBe('Only 20 Tablets of Panadol 500mg can be returned');

    fireEvent.change(qty, { target: { value: '1' } });
    fireEvent.click(within(dialog).getByLabelText('Put Panadol 500mg back on the shelf'));
    fireEvent.change(within(dialog).getByLabelText('Reason'), { target: { value: 'Box crushed' } });
    expect(within(dialog).getAllByText('Rs 95')).toHaveLength(2);
    expect((within(dialog).getByLabelText('Refund to') as HTMLSelectElement).selectedOptions[0].text).toBe('Cash');
    return { dialog, onOpenChange, onReturned };
  }

  async function approve(dialog: HTMLElement) {
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Return items' })));
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));
  }

  it("loads a scanned invoice and returns a damaged strip with the owner's PIN, opening the drawer for the cash", async () => {
    const invoiceNo = await soldTwoStrips();
    // This PC's drawer hangs on a printer the print service cannot reach.
    appStore.setState({ store: { cashDrawer: true, printerName: 'Counter-1' } as StoreSettings });
    const { dialog, onOpenChange, onReturned } = await oneStripBack(c, invoiceNo);
    await approve(dialog);

    await vi.waitFor(() => expect(onReturned).toHaveBeenCalledTimes(1), HOST_WAIT);
    const saved = onReturned.mock.calls[0][0];
    expect(fh.sent.filter((call) => call.command === 'print_raw').map(({ args }) => [args.printer, args.document, args.bytes])).toEqual([
      ['Counter-1', 'Open drawer', Array.from(drawerKickBytes())],
    ]);
    // A failed kick is said, and the return is done all the same.
    expect(toasts.error).toHaveBeenCalledExactlyOnceWith('The receipt did not print. Check the printer and reprint');
    expect(toasts.success).toHaveBeenCalledExactlyOnceWith(`Returned Rs 95 · ${saved.returnNo}`);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(saved).toMatchObject({ amount: rs(95), reason: 'Box crushed', userId: cashier.id, approvedBy: owner.id });
    expect(await rowsOf(c, 'SELECT batch_id, qty_base, amount, restock FROM sale_return_lines WHERE sale_return_id = ?', [saved.id])).toEqual([[batch.id, 10, rs(95), 0]]);
    expect(await rowsOf(c, 'SELECT qty_base, type, user_id, reason FROM stock_movements WHERE ref_id = ? ORDER BY rowid', [saved.id])).toEqual([
      [10, 'sale_return', cashier.id, null],
      [-10, 'damage', owner.id, 'Box crushed'],
    ]);
  });

  it("loads the sale it was opened with at once, and credits the sale's customer unless an account is picked", async () => {
    appStore.setState({ ctx: c });
    const kamran = await seedCustomer(c, { name: 'Kamran' });
    const { sale } = await completeSale(
      c,
      cashier,
      { cart: { lines: [{ productId: panadol.id, unitId: panadol.units[1].id, qty: 1 }], customerId: kamran }, payments: [], creditAmount: rs(95) },
      null,
    );
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <ReturnDialog invoiceNo={sale.invoiceNo} onOpenChange={vi.fn()} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Sale return' });
    await within(dialog).findByText(sale.invoiceNo);
    const refundTo = within(dialog).getByLabelText('Refund to') as HTMLSelectElement;
    expect([...refundTo.options].map((o) => [o.text, o.selected])).toEqual([
      ["Kamran's account (credit)", true],
      ['Cash', false],
    ]);
  });

  it('suggests sales as the number is typed; Escape closes the list, the arrows and Enter load one', async () => {
    appStore.setState({ ctx: c });
    const invoiceNo = await soldTwoStrips();
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <ReturnDialog onOpenChange={onOpenChange} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Sale return' });
    const field = within(dialog).getByLabelText('Invoice number');
    fireEvent.change(field, { target: { value: invoiceNo.slice(-6) } });
    const option = await within(dialog).findByRole('option');
    expect(option.textContent).toContain(invoiceNo);
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(within(dialog).queryByRole('option')).toBeNull();
    expect(onOpenChange).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: invoiceNo.slice(-7) } });
    await within(dialog).findByRole('option');
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(within(dialog).getByRole('option').getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(field, { key: 'Enter' });
    await within(dialog).findByLabelText('Return quantity of Panadol 500mg, batch PX12');
    expect(within(dialog).getByText(invoiceNo)).toBeTruthy();
  });

  it('opens the one suggestion a part of the number shows on Enter; a number that finds none stays, with the words that say so', async () => {
    appStore.setState({ ctx: c });
    const invoiceNo = await soldTwoStrips();
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <ReturnDialog onOpenChange={vi.fn()} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Sale return' });
    const field = within(dialog).getByLabelText('Invoice number') as HTMLInputElement;
    const quantityField = () => within(dialog).queryByLabelText('Return quantity of Panadol 500mg, batch PX12');

    fireEvent.change(field, { target: { value: invoiceNo.slice(-6) } });
    await within(dialog).findByRole('option');
    expect(within(dialog).getAllByRole('option').map((option) => option.getAttribute('aria-selected'))).toEqual(['false']);
    fireEvent.keyDown(field, { key: 'Enter' });
    await vi.waitFor(() => expect(quantityField()).not.toBeNull(), HOST_WAIT);
    expect([field.value, within(dialog).queryByRole('alert')]).toEqual(['', null]);

    fireEvent.change(field, { target: { value: ' INV-1999-999999 ' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    await within(dialog).findByText('No sale has the invoice number INV-1999-999999', { selector: '[role=alert]' }, HOST_WAIT);
    expect(field.value).toBe(' INV-1999-999999 ');
    expect(document.activeElement).toBe(field);
    expect(quantityField()).toBeNull();
  });

  describe('on a counter', () => {
    afterEach(() => appStore.setState({ lanMode: 'single', counter: null }));
    const counterContext = (wrap: WrapDriverOptions) => testContext(c.storeId, { clock: c.clockMs, wrap });
    const linkUp = () => {
      appStore.getState().setLanMode('counter');
      appStore.getState().setCounter({ mode: 'counter', deviceId: 'pc-2', connected: true, error: null, clockOffsetMs: 0, latencyMs: 5 });
    };

    it('holds a return whose answer was lost until the lookup finds it saved', async () => {
      linkUp();
      const invoiceNo = await soldTwoStrips();
      // The approval's audit row is the first plan, the return the second; the lookup after it waits.
      const lookupHeld = createBarrier(2);
      let lookups = 0;
      const via = counterContext({
        inject: [{ batch: 2, when: 'after', fail: lost() }],
        hold: { barrier: lookupHeld, calls: (call) => call.kind === 'query' && isReturnLookup(call.sql) && ++lookups === 2 },
      });
      const { dialog, onOpenChange, onReturned } = await oneStripBack(via, invoiceNo);
      await approve(dialog);

      await within(dialog).findByText('Checking whether the return was saved…');
      expect((within(dialog).getByRole('button', { name: 'Return items' }) as HTMLButtonElement).disabled).toBe(true);
      expect((within(dialog).getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
      fireEvent.keyDown(dialog, { key: 'Escape' });
      expect(onOpenChange).not.toHaveBeenCalled();

      await act(async () => lookupHeld.arrive());
      await vi.waitFor(() => expect(onReturned).toHaveBeenCalledTimes(1), HOST_WAIT);
      const saved = onReturned.mock.calls[0][0];
      expect(toasts.success).toHaveBeenCalledExactlyOnceWith(`The main PC had already saved this return: Rs 95 · ${saved.returnNo}`);
      expect(onOpenChange).toHaveBeenCalledWith(false);
      expect(await rowsOf(c, 'SELECT count(*) FROM sale_return_lines WHERE sale_return_id = ?', [saved.id])).toEqual([[1]]);
    });

    it('says a return lost before it was sent was not saved, and sends it again under the same id', async () => {
      linkUp();
      const invoiceNo = await soldTwoStrips();
      const via = counterContext({ inject: [{ batch: 2, when: 'before', fail: lost() }] });
      const { dialog, onReturned } = await oneStripBack(via, invoiceNo);
      await approve(dialog);
      await within(dialog).findByText('The return was not saved. Return the items again when ready.');
      expect(onReturned).not.toHaveBeenCalled();

      await approve(dialog);
      await vi.waitFor(() => expect(onReturned).toHaveBeenCalledTimes(1), HOST_WAIT);
      const sentIds = via.driver.calls.flatMap((call) =>
        call.kind === 'batch' && call.steps.some((step) => step.sql.startsWith('insert into "sale_returns"'))
          ? [call.steps.find((step) => step.sql.startsWith('insert into "sale_returns"'))?.params[0]]
          : [],
      );
      expect(sentIds).toEqual([onReturned.mock.calls[0][0].id, onReturned.mock.calls[0][0].id]);
    });
  });
});
