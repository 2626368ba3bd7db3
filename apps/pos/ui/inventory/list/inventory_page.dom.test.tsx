// @vitest-environment jsdom
// The inventory page over the real program, a cashier signed in: the route's search fills the
// box, the header and the stock tabs count what matches, a failed reload keeps the rows with
// "Try again", the catalogue picker opens an item the store has without asking, and a change
// asks for the owner's PIN, a cancel leaving everything as it was.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import { loadStoreSettings } from '../../kit/store/store_settings';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { auditRows, HOST_WAIT, rowsOf, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, type SeededProduct } from '../../test_support/seeds';
import type { SessionUser } from '../../kit/store/session_user';
import { materializeCatalogItem } from '../../stock';
import { InventoryPage } from './InventoryPage';

/** A tablet of the sample catalogue. */
const PARACETAMOL_TABLET = 'cat_81d5f5e0fb44ddfcc4fe';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

describe('InventoryPage', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;
  let panadol: SeededProduct;
  let failing = false;

  beforeAll(async () => {
    ({ fh, c, owner } = await openCashierScreen());
    appStore.setState({ store: await loadStoreSettings(c) });
    const units = [{ name: 'tablet', factor: 1 }, { name: 'strip', factor: 10 }];
    panadol = await seedProduct(c, { name: 'Panadol', strength: '500mg', reorderLevel: 50, units });
    await seedBatch(c, { product: panadol, qty: 34 });
    await seedProduct(c, { name: 'Panadol Extra', units });
    await seedProduct(c, { name: 'Brufen', units });
    // The page's reads go through a driver this test can make fail.
    const page = testContext(c.storeId, { clock: c.clockMs });
    const query = page.driver.query.bind(page.driver);
    page.driver.query = (...args: Parameters<typeof query>) =>
      failing ? Promise.reject(new Error('disk I/O error')) : query(...args);
    appStore.setState({ ctx: page });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
    toasts.error.mockReset();
    failing = false;
  });

  function show(q?: string) {
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <InventoryPage q={q} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
  }

  it('fills the search from the route and counts what matches, on the tabs too', async () => {
    show('pan');
    expect((screen.getByRole('searchbox', { name: 'Search by name, salt or company' }) as HTMLInputElement).value).toBe('pan');
    await screen.findByText('2 matching products', {}, HOST_WAIT);
    const panadolRow = screen.getByText('Panadol 500mg').closest('tr')!;
    expect(within(panadolRow).getByText('3 strips + 4 tablets')).toBeTruthy();
    expect(within(panadolRow).getByText('Low stock')).toBeTruthy();
    expect(within(screen.getByText('Panadol Extra').closest('tr')!).getByText('Out of stock')).toBeTruthy();
    expect(screen.queryByText('Brufen')).toBeNull();
    expect(screen.getByRole('tab', { name: /Out of stock/ }).textContent).toContain('1');
    expect(screen.getByRole('tab', { name: /Low stock/ }).textContent).toContain('1');

    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '' } });
    await screen.findByText('3 products', {}, HOST_WAIT);
    fireEvent.click(screen.getByRole('tab', { name: /Out of stock/ }));
    await screen.findByText('2 matching products', {}, HOST_WAIT);
  });

  it('keeps the rows of a failed reload and loads again with "Try again"', async () => {
    show();
    await screen.findByText('3 products', {}, HOST_WAIT);
    failing = true;
    act(() => appStore.getState().bumpDataVersion());
    // A failed read reaches the page as the query builder's error: the generic text.
    await screen.findByText('Something went wrong. Please try again.', {}, HOST_WAIT);
    expect(screen.getByText('Brufen')).toBeTruthy();
    failing = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull(), HOST_WAIT);
    expect(screen.getByText('Brufen')).toBeTruthy();
  });

  it('opens a catalogue item the store has without asking, and adds a new one as the approving owner', async () => {
    const made = await materializeCatalogItem(c, owner, PARACETAMOL_TABLET);
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Add from catalog' }));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search 30,000 medicines and products by name, salt or company' }), {
      target: { value: 'northgate paracetamol' },
    });
    const added = (await screen.findByText('Already added', {}, HOST_WAIT)).closest('li')!;
    fireEvent.click(added);
    await screen.findByRole('dialog', { name: new RegExp(made.name) }, HOST_WAIT);
    expect(screen.queryByRole('dialog', { name: 'Owner approval needed' })).toBeNull();
    expect(screen.queryByRole('listbox')).toBeNull();
    cleanup();

    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Add from catalog' }));
    const search = screen.getByRole('searchbox', { name: 'Search 30,000 medicines and products by name, salt or company' });
    fireEvent.change(search, { target: { value: 'northgate cetirizine' } });
    await screen.findAllByRole('option', {}, HOST_WAIT);
    const before = await rowsOf(c, 'SELECT count(*) FROM products WHERE master_id IS NOT NULL');
    fireEvent.keyDown(search, { key: 'Enter' });
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));
    await waitFor(async () => expect(await rowsOf(c, 'SELECT count(*) FROM products WHERE master_id IS NOT NULL')).not.toEqual(before), HOST_WAIT);
    expect((await auditRows(c, 'catalog.product_materialized')).length).toBeGreaterThan(0);
  });

  it("asks for the owner's PIN before a change, and a cancel changes and shows nothing", async () => {
    show();
    const row = (await screen.findByText('Brufen', {}, HOST_WAIT)).closest('tr')!;
    fireEvent.click(within(row).getByRole('button', { name: 'Deactivate' }));
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    fireEvent.click(within(approval).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await rowsOf(c, "SELECT is_active FROM products WHERE name = 'Brufen'")).toEqual([[1]]);
    expect(screen.queryByRole('alert')).toBeNull();

    // The button stays disabled until the cancelled request has ended; a click before that is lost.
    const deactivate = within(row).getByRole('button', { name: 'Deactivate' });
    await waitFor(() => expect(deactivate.hasAttribute('disabled')).toBe(false));
    fireEvent.click(deactivate);
    const again = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(again).getByLabelText('PIN'), { target: { value: '1357' } }));
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Product deactivated. It no longer appears in search or on the Sell screen'), HOST_WAIT);
    expect(await rowsOf(c, "SELECT is_active FROM products WHERE name = 'Brufen'")).toEqual([[0]]);
  });
});
