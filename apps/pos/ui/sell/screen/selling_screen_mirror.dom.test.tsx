// @vitest-environment jsdom
// The selling screen on a counter, its reads and the sale commit stood in for: the cart mirror
// in page storage follows every change, keeps the attempt after a failed completion and the
// pending sale after a lost answer, brings all three back when the screen opens again, and goes
// once the sale turns out saved.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DomainError, ServiceCallError, type DomainContext } from '../../data';
import { messages } from '../../i18n/i18n';
import { cartMirrorKey } from '../../kit/storage/cart_mirror';
import { useAppStore } from '../../kit/store/app_store';
import type { CounterStatus } from '../../kit/store/counter_status';
import type { SessionUser } from '../../kit/store/session_user';
import type { StoreSettings } from '../../kit/store/store_settings';
import { accountRecord } from '../../test_support/payment_account_records';
import type { CartInput } from '../cart_input';
import type { Quote, QuoteLine } from '../quote';
import type { SellableProduct } from '../sellable/sellable_products';
import { SellingScreen } from './SellingScreen';

const cash = accountRecord('cash', 'cash', { name: 'Cash' });
const fake = vi.hoisted(() => ({ completeSale: vi.fn(), findSaleById: vi.fn(), toast: vi.fn() }));

const tabex: SellableProduct = {
  productId: 'p1',
  name: 'Tabex',
  strength: '500mg',
  manufacturer: '',
  rxRequired: false,
  controlled: false,
  qtyOnHand: 100,
  baseUnitName: 'Tablet',
  units: [{ id: 'tab', name: 'Tablet', factor: 1, isBase: true, price: 1_000 }],
  defaultUnitId: 'tab',
  nearestExpiry: null,
};
const quoteOf = (cart: CartInput): Quote => {
  const lines = (cart.lines ?? []).map(
    (line, index) =>
      ({ index, productId: line.productId, unitId: line.unitId, productName: 'Tabex', strength: '500mg', unitName: 'Tablet', unitFactor: 1, qty: line.qty, unitPrice: 1_000, amount: 1_000 * line.qty, lineTotal: 1_000 * line.qty, discount: 0, lineDiscount: 0, allocations: [], shortBy: 0 }) as unknown as QuoteLine,
  );
  const total = lines.reduce((sum, line) => sum + line.amount, 0);
  return { lines, subtotal: total, discount: 0, total, tax: 0, staffDiscount: 0, rounding: 0, canRoundDown: false, discountBps: 0, customerId: null, doctorName: '', ok: true };
};

vi.mock('../../backoffice', async (original) => ({ ...(await original<typeof import('../../backoffice')>()), activePaymentAccounts: async () => [cash] }));
vi.mock('../held-carts/held_carts', () => ({ countHeldCarts: async () => 0, holdCart: vi.fn(), recallHeldCart: vi.fn(), listHeldCarts: async () => [], discardHeldCart: vi.fn() }));
vi.mock('../held-carts/autosave_cart', () => ({ autosaveCart: async () => undefined, loadAutosaveCart: async () => null }));
vi.mock('../document_numbers', () => ({ previewInvoiceNumber: async () => 'INV-2026-000001' }));
vi.mock('../requote_cart', () => ({ requoteCart: async (_ctx: unknown, cart: CartInput) => ({ quote: quoteOf(cart), kept: null }) }));
vi.mock('../sellable/sellable_products', () => ({ sellableProducts: async () => [tabex] }));
vi.mock('../complete_sale', () => ({ completeSale: fake.completeSale }));
vi.mock('../sale_reads', () => ({ findSaleById: fake.findSaleById }));
vi.mock('../../fiscal', () => ({ readFiscalSettings: async () => ({ authority: null, printWaitSeconds: 3 }) }));
vi.mock('../receipt/build_sale_receipt', () => ({ buildSaleReceipt: async () => ({ payments: [] }) }));
vi.mock('../../auth', async (original) => ({
  ...(await original<typeof import('../../auth')>()),
  useOwnerApproval: () => vi.fn(),
  auditAsSessionUser: async () => undefined,
}));
vi.mock('sonner', () => ({ toast: Object.assign(fake.toast, { error: fake.toast, success: fake.toast }) }));

const cashier: SessionUser = { id: 'u-1', name: 'Bilal', username: 'bilal', role: 'cashier', maxDiscountBps: 0, canTransfers: false, autoLockMinutes: null, theme: null };
const connected: CounterStatus = { mode: 'counter', deviceId: 'pc-2', connected: true, error: null, clockOffsetMs: 0, latencyMs: 5 };
const key = cartMirrorKey('pc-2', 'u-1');
const mirror = () => JSON.parse(localStorage.getItem(key) ?? 'null') as Record<string, unknown> | null;

beforeEach(() => {
  let made = 0;
  vi.clearAllMocks();
  fake.findSaleById.mockReturnValue(new Promise(() => undefined));
  useAppStore.setState({
    ctx: { deviceId: 'pc-2', ids: { newId: () => `sale-${++made}` }, clock: { now: () => Date.UTC(2026, 0, 5) } } as unknown as DomainContext,
    store: { autoPrint: false, printerName: '', billOnly: false } as StoreSettings,
    session: cashier,
    lanMode: 'counter',
    counter: connected,
  });
  localStorage.setItem(key, JSON.stringify({ lines: [{ productId: 'p1', unitId: 'tab', qty: 1 }] }));
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  useAppStore.setState({ ctx: null, store: null, session: null, lanMode: 'single', counter: null });
});

const open = () =>
  render(
    <I18nextProvider i18n={messages}>
      <SellingScreen user={cashier} liveSalesButton={null} closeShiftButton={null} />
    </I18nextProvider>,
  );
const settle = () => act(async () => undefined);
const pressF9 = async () => {
  await act(async () => {
    fireEvent.keyDown(window, { key: 'F9' });
  });
  await settle();
};

describe('the selling screen on a counter', () => {
  it('mirrors the cart with its attempt and pending sale, restores them, and drops the mirror once the sale is found', async () => {
    const first = open();
    await settle();
    expect(fake.toast).toHaveBeenCalledWith('The unfinished cart was restored.', expect.anything());
    await screen.findByText('Rs 10', { selector: '[data-testid="line-amount"]' });

    fireEvent.click(screen.getByRole('button', { name: 'Increase quantity' }));
    await settle();
    expect(mirror()).toEqual({ lines: [{ productId: 'p1', unitId: 'tab', qty: 2, discount: null }], invoiceDiscount: null, customerId: null, doctorName: '', roundDown: false });

    fake.completeSale.mockRejectedValueOnce(new DomainError('VALIDATION', 'Enter an amount'));
    await pressF9();
    expect(mirror()).toMatchObject({ attemptedSaleId: 'sale-1' });
    expect(mirror()).not.toHaveProperty('pendingSaleId');

    fake.completeSale.mockRejectedValueOnce(new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'lost'));
    await pressF9();
    expect(fake.completeSale.mock.calls.map((call) => call[2].saleId)).toEqual(['sale-1', 'sale-1']);
    expect(mirror()).toMatchObject({ attemptedSaleId: 'sale-1', pendingSaleId: 'sale-1', pendingDrawer: true });
    screen.getByText('Checking whether the sale was saved…');
    first.unmount();

    // Opened again: the pending sale is looked up by the kept id and, found, finished.
    fake.findSaleById.mockResolvedValueOnce({ id: 'sale-1', invoiceNo: 'INV-2026-000009', total: 2_000 });
    open();
    await settle();
    await settle();
    expect(fake.findSaleById).toHaveBeenLastCalledWith(expect.anything(), 'sale-1');
    await screen.findByText('Sale INV-2026-000009 completed · Rs 20');
    expect(localStorage.getItem(key)).toBeNull();
    screen.getByText('The cart is empty');
  });
});
