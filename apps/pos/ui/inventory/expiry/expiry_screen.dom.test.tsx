// @vitest-environment jsdom
// The expiry screen over the real program, a cashier signed in and the owner approving with the
// PIN: the groups of the report, write-offs of an expired and a near-expiry batch with their
// reasons, a batch emptied meanwhile, unblocking a recalled batch, the supplier return opened
// for a batch with a supplier, and the custom days saved as the store's alert only when valid.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import { loadStoreSettings } from '../../kit/store/store_settings';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { auditRows, HOST_WAIT, rowsOf, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedSupplier, type SeededProduct } from '../../test_support/seeds';
import { expiryOfMonth, writeOffBatch } from '../../stock';
import { ExpiryScreen } from './ExpiryScreen';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

const PIN = '1357';

describe('ExpiryScreen', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;
  let amoxil: SeededProduct;
  let batchNo = 0;

  beforeAll(async () => {
    ({ fh, c, owner } = await openCashierScreen());
    appStore.setState({ store: await loadStoreSettings(c) });
    amoxil = await seedProduct(c, { name: 'Amoxil', strength: '250mg', units: [{ name: 'capsule', factor: 1 }, { name: 'strip', factor: 10 }] });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
    toasts.error.mockReset();
  });

  // The test clock stands at 14 December 2026.
  const EXPIRED = expiryOfMonth(11, 2026);
  const DAYS_17 = expiryOfMonth(12, 2026);
  const DAYS_48 = expiryOfMonth(1, 2027);

  async function batch(expiry: number, extra: { status?: 'active' | 'blocked' | 'recalled'; supplierId?: string; qty?: number } = {}) {
    return seedBatch(c, { product: amoxil, packUnit: amoxil.units[1], expiry, qty: extra.qty ?? 30, batchNo: `EX${++batchNo}`, ...extra });
  }

  function show() {
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <ExpiryScreen />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
  }

  const rowOf = async (batchNo: string) => (await screen.findByText(batchNo, {}, HOST_WAIT)).closest('tr') as HTMLElement;
  const tab = (name: RegExp) => fireEvent.click(screen.getByRole('tab', { name }));

  async function approveIfAsked() {
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' }, HOST_WAIT);
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: PIN } }));
  }

  const movementsOf = (batchId: string) => rowsOf(c, 'SELECT type, qty_base, reason FROM stock_movements WHERE batch_id = ? ORDER BY created_at, rowid', [batchId]);

  it('writes off the whole stock of an expired and of a near-expiry batch with their reasons', async () => {
    const expired = await batch(EXPIRED);
    const soon = await batch(DAYS_17, { qty: 25 });
    show();

    fireEvent.click(within(await rowOf(expired.batchNo)).getByRole('button', { name: 'Write off' }));
    const confirm = await screen.findByRole('dialog', { name: 'Write off this stock?' });
    expect(confirm.textContent).toContain(`3 strips of Amoxil 250mg, batch ${expired.batchNo}`);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Write off' }));
    await approveIfAsked();
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Stock written off'), HOST_WAIT);

    tab(/Within 30 days/);
    fireEvent.click(within(await rowOf(soon.batchNo)).getByRole('button', { name: 'Write off' }));
    fireEvent.click(within(await screen.findByRole('dialog', { name: 'Write off this stock?' })).getByRole('button', { name: 'Write off' }));
    await approveIfAsked();
    await waitFor(() => expect(toasts.success).toHaveBeenCalledTimes(2), HOST_WAIT);

    expect(await movementsOf(expired.id)).toEqual([
      ['opening', 30, null],
      ['expiry_writeoff', -30, 'Expired'],
    ]);
    expect(await movementsOf(soon.id)).toEqual([
      ['opening', 25, null],
      ['expiry_writeoff', -25, 'Near expiry'],
    ]);
    const audits = (await auditRows(c, 'inventory.expiry_writeoff')).filter((r) => [expired.id, soon.id].includes(String(r.entityId)));
    expect(audits.map((r) => r.userId)).toEqual([owner.id, owner.id]);
  });

  it('shows in the confirmation that a batch emptied meanwhile has no stock to write off', async () => {
    const emptied = await batch(EXPIRED, { qty: 5 });
    show();
    fireEvent.click(within(await rowOf(emptied.batchNo)).getByRole('button', { name: 'Write off' }));
    const confirm = await screen.findByRole('dialog', { name: 'Write off this stock?' });
    await writeOffBatch(c, owner, emptied.id);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Write off' }));
    await approveIfAsked();
    expect(await within(confirm).findByText('This batch has no stock to write off', {}, HOST_WAIT)).toBeTruthy();
    expect(await movementsOf(emptied.id)).toHaveLength(2);
  });

  it('groups rows cumulatively and unblocks a recalled batch', async () => {
    const recalled = await batch(DAYS_48, { status: 'recalled', qty: 10 });
    show();
    tab(/Within 30 days/);
    await waitFor(() => expect(screen.queryByText(recalled.batchNo)).toBeNull());
    tab(/Within 60 days/);
    const row = await rowOf(recalled.batchNo);
    expect(within(row).getByText('Recalled')).toBeTruthy();
    expect(within(row).getByText('48 days left')).toBeTruthy();
    fireEvent.click(within(row).getByRole('button', { name: 'Unblock' }));
    await approveIfAsked();
    await waitFor(async () => expect(await rowsOf(c, 'SELECT status FROM batches WHERE id = ?', [recalled.id])).toEqual([['active']]), HOST_WAIT);
    expect((await auditRows(c, 'inventory.batch_status_changed')).filter((r) => r.entityId === recalled.id)).toMatchObject([
      { userId: owner.id, details: { from: 'recalled', to: 'active', reason: 'Expiry screen' } },
    ]);
  });

  it('opens the supplier return for a batch with a supplier, and says to write off one without', async () => {
    const supplierId = await seedSupplier(c, { name: 'Muller & Phipps' });
    const supplied = await batch(DAYS_17, { supplierId, qty: 20 });
    const unsupplied = await batch(DAYS_17, { qty: 20 });
    show();
    tab(/Within 30 days/);
    expect(within(await rowOf(unsupplied.batchNo)).getByText('This batch has no supplier on record, so write it off instead.')).toBeTruthy();
    fireEvent.click(within(await rowOf(supplied.batchNo)).getByRole('button', { name: 'Return to supplier' }));
    await approveIfAsked();
    expect(await screen.findByRole('dialog', { name: 'Return stock to Muller & Phipps' }, HOST_WAIT)).toBeTruthy();
  });

  it('saves typed custom days as the store alert only when a whole number from 30 to 365', async () => {
    show();
    tab(/Custom days/);
    const field = screen.getByLabelText('days from today (30 to 365, kept as your expiry alert)') as HTMLInputElement;
    for (const typed of ['400', '29', 'abc']) {
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.blur(field);
      await waitFor(() => expect(field.value).toBe('90'));
    }
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(await auditRows(c, 'store.preferences_updated')).toEqual([]);

    fireEvent.change(field, { target: { value: '120' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await approveIfAsked();
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Expiry alert set to 120 days'), HOST_WAIT);
    expect(await rowsOf(c, 'SELECT expiry_alert_days FROM store WHERE store_id = ?', [c.storeId])).toEqual([[120]]);
    expect(await auditRows(c, 'store.preferences_updated')).toHaveLength(1);
    expect(appStore.getState().store?.expiryAlertDays).toBe(120);
    expect(field.value).toBe('120');
  });
});
