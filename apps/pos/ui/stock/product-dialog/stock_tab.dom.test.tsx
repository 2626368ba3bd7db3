// @vitest-environment jsdom
// The product dialog's stock section over the real program: which batches show and how their
// expiry reads, the adjust form's checks, an approved adjustment, and on a counter an adjustment
// whose answer was lost: checked by its id until the main PC's copy is found (one movement
// stored), or known missing and offered again under the same id.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { ServiceCallError, type PlanStep } from '../../data';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { auditRows, HOST_WAIT, rowsOf, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, type BatchSeed, type SeededProduct } from '../../test_support/seeds';
import { createBarrier, type WrapDriverOptions } from '../../test_support/wrap_driver';
import { DAY_MS } from '../expiry';
import { ProductDialog } from './ProductDialog';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

const lost = () => new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'the main PC did not answer');
const isMovementLookup = (sql: string) => /from "stock_movements" where .*"stock_movements"\."id" = \?/.test(sql);
const movementInsert = (steps: readonly PlanStep[]) => steps.find((step) => /insert into "stock_movements"/.test(step.sql));

describe('ProductDialog stock section', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;
  let panadol: SeededProduct;
  let seeded = 0;

  beforeAll(async () => {
    ({ fh, c, owner } = await openCashierScreen());
    panadol = await seedProduct(c, {
      name: 'Panadol',
      strength: '500mg',
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
      ],
    });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(() => {
    cleanup();
    appStore.setState({ ctx: c, lanMode: 'single', counter: null });
    toasts.success.mockReset();
    toasts.error.mockReset();
  });

  const batch = (qty: number, extra: Partial<BatchSeed> = {}) =>
    seedBatch(c, { product: panadol, packUnit: panadol.units[1], qty, batchNo: `B${++seeded}`, mrpPerPack: 12_000, unitCostBase: 95_000_000, ...extra });
  const movementsOf = (batchId: string) => rowsOf(c, 'SELECT type, qty_base, reason, user_id FROM stock_movements WHERE batch_id = ? ORDER BY type DESC', [batchId]);

  async function openStock(via: TestContext) {
    appStore.setState({ ctx: via });
    const onChanged = vi.fn();
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <ProductDialog productId={panadol.id} onOpenChange={onOpenChange} onChanged={onChanged} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Panadol 500mg' }, HOST_WAIT);
    await within(dialog).findByText('Recent movements', {}, HOST_WAIT);
    const type = (label: string, value: string) => fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    const press = (name: string) => act(async () => fireEvent.click(within(dialog).getByRole('button', { name })));
    return { dialog, type, press, onChanged, onOpenChange };
  }
  const approve = async () => {
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' }, HOST_WAIT);
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));
  };

  it('shows the batches with stock, expired from the expiry instant, and saves an approved adjustment', async () => {
    const now = c.clock.now();
    const today = now - (now % DAY_MS);
    const expiring = await batch(35, { expiry: today });
    const empty = await batch(0);
    const { dialog, type, press, onChanged } = await openStock(c);

    const rowOf = (batchNo: string) => within(dialog).queryByRole('row', { name: new RegExp(`^${batchNo} `) });
    const row = rowOf(expiring.batchNo);
    // Sold until the day ends, yet shown as expired from its first instant.
    expect(row?.textContent).toContain('Expired');
    expect(row?.textContent).toContain('3 Strips + 5 Tablets');
    expect(row?.textContent).toContain('Rs 120.00 / Strip');
    expect(row?.textContent).toContain('Rs 95.00');
    expect(rowOf(empty.batchNo)).toBeNull();
    fireEvent.click(within(dialog).getByLabelText('Show empty batches'));
    expect(rowOf(empty.batchNo)?.textContent).toContain('0 Tablets');

    await press('Remove stock');
    expect(within(dialog).getByText('Choose a batch', { selector: '[role=alert]' })).toBeTruthy();
    type('Batch', expiring.id);
    for (const qty of ['', '0', '000']) {
      type('Quantity', qty);
      await press('Remove stock');
      expect(within(dialog).getByText('Enter a whole number above 0')).toBeTruthy();
    }
    type('Quantity', '5');
    type('Unit', panadol.units[0].id);
    type('Reason', 'x');
    await press('Remove stock');
    expect(within(dialog).getByText('Enter a reason')).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Owner approval needed' })).toBeNull();

    type('Unit', panadol.units[1].id);
    type('Quantity', '2');
    expect(within(dialog).getByText('= 20 Tablets')).toBeTruthy();
    type('Quantity', '5');
    type('Unit', panadol.units[0].id);
    type('Reason', 'Damaged');
    await press('Remove stock');
    await approve();
    await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Stock adjusted'), HOST_WAIT);
    expect(onChanged).toHaveBeenCalled();
    expect(await movementsOf(expiring.id)).toEqual([
      ['opening', 35, null, null],
      ['adjustment', -5, 'Damaged', owner.id],
    ]);
    expect((await auditRows(c, 'auth.owner_approval')).at(-1)).toMatchObject({
      approvedBy: owner.id,
      details: { approvedAction: 'inventory.stock_adjusted', productId: panadol.id, qtyBase: -5 },
    });
    // The form clears, and the movement shows with its reason and who made it.
    await vi.waitFor(() => expect((within(dialog).getByLabelText('Quantity') as HTMLInputElement).value).toBe(''));
    const line = await within(dialog).findByRole('row', { name: /Adjustment/ }, HOST_WAIT);
    expect(line.textContent).toContain('Damaged');
    expect(line.textContent).toContain('−5 Tablets');
  });

  it("refuses removing more than the batch holds in the form's unit, before the owner is asked", async () => {
    const stocked = await batch(35);
    const { dialog, type, press } = await openStock(c);
    type('Batch', stocked.id);
    type('Reason', 'Recount');
    // Unit (0 tablet, 1 strip), quantity, what the form says.
    const cases: [number, string, string][] = [
      [1, '4', 'Only 3 Strips + 5 Tablets in stock'],
      [0, '36', 'Only 35 Tablets in stock'],
    ];
    for (const [unit, qty, said] of cases) {
      const name = `${qty} of unit ${unit}`;
      type('Unit', panadol.units[unit].id);
      type('Quantity', qty);
      await press('Remove stock');
      expect(within(dialog).getByText(said, { selector: '[role=alert]' }), name).toBeTruthy();
      expect(screen.queryByRole('dialog', { name: 'Owner approval needed' }), name).toBeNull();
    }
    // All of it may go; that one is the owner's to approve.
    type('Quantity', '35');
    await press('Remove stock');
    await approve();
    await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Stock adjusted'), HOST_WAIT);
    expect(await movementsOf(stocked.id)).toEqual([
      ['opening', 35, null, null],
      ['adjustment', -35, 'Recount', owner.id],
    ]);
  });

  describe('on a counter', () => {
    const linkUp = () => {
      appStore.getState().setLanMode('counter');
      appStore.getState().setCounter({ mode: 'counter', deviceId: 'pc-2', connected: true, error: null, clockOffsetMs: 0, latencyMs: 5 });
    };
    const counterContext = (wrap: WrapDriverOptions) => testContext(c.storeId, { clock: c.clockMs, wrap });

    it('checks an adjustment the main PC saved though its answer was lost, and ends with one movement', async () => {
      const stocked = await batch(40);
      // The owner's approval writes the first plan; the adjustment's, the second, is applied and its
      // answer lost. The checking lookup (after the service's own) waits until the test has looked.
      const lookupHeld = createBarrier(2);
      let lookups = 0;
      const via = counterContext({
        inject: [{ batch: 2, when: 'after', fail: lost() }],
        hold: { barrier: lookupHeld, calls: (call) => call.kind === 'query' && isMovementLookup(call.sql) && ++lookups === 2 },
      });
      linkUp();
      const { dialog, type, press, onOpenChange } = await openStock(via);
      type('Batch', stocked.id);
      type('Quantity', '1');
      type('Reason', 'Stock count correction');
      await press('Remove stock');
      await approve();

      await within(dialog).findByText('Checking whether the stock adjustment was saved…', {}, HOST_WAIT);
      expect((within(dialog).getByRole('button', { name: 'Remove stock' }) as HTMLButtonElement).disabled).toBe(true);
      fireEvent.keyDown(dialog, { key: 'Escape' });
      expect(onOpenChange).not.toHaveBeenCalled();
      await act(async () => lookupHeld.arrive());
      await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledExactlyOnceWith('The main PC had already saved this stock adjustment'), HOST_WAIT);
      expect(await movementsOf(stocked.id)).toEqual([
        ['opening', 40, null, null],
        ['adjustment', -10, 'Stock count correction', owner.id],
      ]);
    });

    it('says an adjustment lost before it was sent was not saved, and sends it again under the same id', async () => {
      const stocked = await batch(40);
      // The adjustment's plan (after the approval's) never reaches the main PC.
      const via = counterContext({ inject: [{ batch: 2, when: 'before', fail: lost() }] });
      linkUp();
      const { type, press } = await openStock(via);
      type('Batch', stocked.id);
      type('Quantity', '3');
      type('Unit', panadol.units[0].id);
      type('Reason', 'Lost');
      await press('Remove stock');
      await approve();
      await vi.waitFor(() => expect(toasts.error).toHaveBeenCalledExactlyOnceWith('The stock adjustment was not saved. Adjust again when ready.'), HOST_WAIT);
      expect(await movementsOf(stocked.id)).toHaveLength(1);

      await press('Remove stock');
      await approve();
      await vi.waitFor(() => expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Stock adjusted'), HOST_WAIT);
      const [[movementId]] = await rowsOf(c, "SELECT id FROM stock_movements WHERE batch_id = ? AND type = 'adjustment'", [stocked.id]);
      const sentIds = via.driver.calls.flatMap((call) => (call.kind === 'batch' ? [movementInsert(call.steps)?.params[0]] : [])).filter(Boolean);
      expect(sentIds).toEqual([movementId, movementId]);
    });
  });
});
