// @vitest-environment jsdom
// Completing a sale, with the sale commit and the reads after it stood in for: each failure
// gets its own answer, the attempt's id is made once and reused until the sale is saved, an
// answer lost on a counter makes the sale pending until the lookup finds it, and a cancelled
// approval sends nothing.
import { act, cleanup, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ApprovalCancelledError } from '../../auth';
import { DomainError, ServiceCallError, type DomainContext } from '../../data';
import { messages } from '../../i18n/i18n';
import { useAppStore } from '../../kit/store/app_store';
import type { CounterStatus } from '../../kit/store/counter_status';
import type { SessionUser } from '../../kit/store/session_user';
import type { StoreSettings } from '../../kit/store/store_settings';
import { accountRecord } from '../../test_support/payment_account_records';
import { defaultPaymentRows } from '../payments/payment_rows';
import { planPayments } from '../payments/plan_payments';
import type { Quote, QuoteLine } from '../quote';
import { EMPTY_CART } from './cart';
import { useSaleFlow, type SaleFlowInput } from './use_sale_flow';

const fake = vi.hoisted(() => ({
  completeSale: vi.fn(),
  findSaleById: vi.fn(),
  approve: vi.fn(),
  toastError: vi.fn(),
  toast: vi.fn(),
  authority: null as string | null,
  steps: [] as string[],
}));
vi.mock('../complete_sale', () => ({ completeSale: fake.completeSale }));
vi.mock('../sale_reads', () => ({ findSaleById: fake.findSaleById }));
vi.mock('../../fiscal', () => ({ readFiscalSettings: async () => ({ authority: fake.authority, printWaitSeconds: 3 }) }));
vi.mock('../receipt/build_sale_receipt', () => ({
  buildSaleReceipt: async (_ctx: unknown, saleId: string, _brand: unknown, options: { sale?: unknown }) => {
    fake.steps.push(`receipt ${saleId}${options.sale === undefined ? '' : options.sale instanceof Promise ? ' with the row being read' : ' of the row read back'}`);
    return { payments: [{ change: 0 }] };
  },
}));
vi.mock('../receipt/fiscal_connection', () => ({ fiscalSandbox: async () => false }));
vi.mock('./wait_for_fiscal_number', () => ({ waitForFiscalNumber: async () => void fake.steps.push('fiscal wait') }));
vi.mock('../../auth', async (original) => ({
  ...(await original<typeof import('../../auth')>()),
  useOwnerApproval: () => fake.approve,
  auditAsSessionUser: async () => undefined,
}));
vi.mock('sonner', () => ({ toast: Object.assign(fake.toast, { error: fake.toastError, success: fake.toast }) }));

const rs = (rupees: number) => rupees * 100;
const cash = accountRecord('cash', 'cash', { name: 'Cash' });
const cashier: SessionUser = { id: 'u-1', name: 'Bilal', username: 'bilal', role: 'cashier', maxDiscountBps: 500, canTransfers: false, autoLockMinutes: null, theme: null };
const quote = (more: Partial<Quote> = {}): Quote =>
  ({ lines: [{ index: 0 } as QuoteLine], subtotal: rs(100), discount: 0, total: rs(100), tax: 0, staffDiscount: 0, rounding: 0, canRoundDown: false, discountBps: 0, customerId: null, doctorName: '', ok: true, ...more }) as Quote;
const link = (connected: boolean): CounterStatus => ({ mode: 'counter', deviceId: 'pc-2', connected, error: null, clockOffsetMs: 0, latencyMs: 5 });
const saved = { id: 'sale-1', invoiceNo: 'INV-2026-000007', total: rs(100) };

let ids = 0;
beforeEach(() => {
  ids = 0;
  vi.clearAllMocks();
  fake.authority = null;
  fake.steps = [];
  // A lookup that never answers unless a test gives it one.
  fake.findSaleById.mockReturnValue(new Promise(() => undefined));
  useAppStore.setState({
    ctx: { ids: { newId: () => `sale-${++ids}` } } as unknown as DomainContext,
    store: { autoPrint: false, printerName: '' } as StoreSettings,
  });
});
afterEach(() => {
  cleanup();
  useAppStore.setState({ ctx: null, store: null, lanMode: 'single', counter: null });
});

function mount(more: Partial<SaleFlowInput> = {}) {
  const input: SaleFlowInput = {
    user: cashier,
    cart: { ...EMPTY_CART, lines: [{ key: 'line-1', productId: 'p1', unitId: 'u1', qty: 1, discount: null }] },
    quote: quote(),
    plan: planPayments(rs(100), defaultPaymentRows([cash]), [cash], false),
    counter: false,
    offline: false,
    quantityRefused: false,
    quoteError: null,
    billOnly: false,
    autosaveId: { current: 'autosave-1' },
    reprice: vi.fn(),
    openClockDialog: vi.fn(),
    onSaved: vi.fn(),
    onFinished: vi.fn(),
    ...more,
  };
  const wrapper = ({ children }: { children: ReactNode }) => <I18nextProvider i18n={messages}>{children}</I18nextProvider>;
  return { input, ...renderHook(() => useSaleFlow(input), { wrapper }) };
}

describe('useSaleFlow', () => {
  it('sends the plan and the attempt, keeps the id after a failure and reuses it', async () => {
    fake.completeSale.mockRejectedValueOnce(new DomainError('VALIDATION', 'Enter an amount'));
    const { result, input } = mount();
    await act(() => result.current.complete());
    expect(fake.toastError).toHaveBeenCalledWith('Enter an amount');
    expect(result.current.attemptedSaleId).toBe('sale-1');
    expect(result.current.completing).toBe(false);

    fake.completeSale.mockResolvedValueOnce({ sale: saved, quote: quote(), change: rs(5) });
    await act(() => result.current.complete());
    expect(fake.completeSale.mock.calls.map((call) => call[2])).toEqual([
      expect.objectContaining({ saleId: 'sale-1', heldCartId: 'autosave-1', creditAmount: 0, payments: [{ accountId: cash.id, amount: rs(100), received: rs(100), referenceNo: '' }] }),
      expect.objectContaining({ saleId: 'sale-1' }),
    ]);
    expect(input.onSaved).toHaveBeenCalledTimes(1);
    expect(result.current.banner).toMatchObject({ saleId: 'sale-1', invoiceNo: 'INV-2026-000007', change: rs(5), printFailed: false });
    expect(input.onFinished).toHaveBeenCalledTimes(1);
    expect(result.current.attemptedSaleId).toBeNull();
  });

  // The commit says when its plan is applied: a store that waits for no fiscal number builds the
  // receipt from then on, one that reports to FBR waits for the number first.
  it.each([
    ['a store that does not report', null, ['saved sale-1', 'receipt sale-1 with the row being read', 'sale row back']],
    ['a store that reports to FBR', 'fbr', ['saved sale-1', 'sale row back', 'fiscal wait', 'receipt sale-1 of the row read back']],
  ])('builds the receipt of %s', async (_name, authority, steps) => {
    fake.authority = authority;
    fake.completeSale.mockImplementationOnce(async (_ctx, _user, _input, _approver, options: { onSaved(id: string, read: Promise<unknown>): void }) => {
      fake.steps.push('saved sale-1');
      options.onSaved('sale-1', Promise.resolve(saved));
      // The row read back is a trip to the program.
      await new Promise((answered) => setTimeout(answered, 0));
      fake.steps.push('sale row back');
      return { sale: saved, quote: quote(), change: 0 };
    });
    const { result, input } = mount();
    await act(() => result.current.complete());
    expect(fake.steps).toEqual(steps);
    expect(result.current.banner).toMatchObject({ invoiceNo: 'INV-2026-000007', printFailed: false });
    expect(input.onFinished).toHaveBeenCalledTimes(1);
  });

  // What a failed commit leads to: pending, the clock dialog, a re-quote, or a message (with a
  // re-quote too when the stock the screen priced from has gone).
  it.each([
    ['an answer lost on a counter', new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'lost'), true, 'pending'],
    ['an answer lost on a single PC', new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'lost'), false, 'message'],
    ['a sale already saved', new DomainError('SALE_ALREADY_SAVED', 'saved'), false, 'pending'],
    ['a clock behind the last use', new DomainError('CLOCK_CHANGED', 'clock'), false, 'clock'],
    ['stock sold on another counter', new DomainError('INSUFFICIENT_STOCK', 'stock'), true, 'requote'],
    ['a shortage on a single PC', new DomainError('INSUFFICIENT_STOCK', 'Only 2 Tablet of Tabex in stock'), false, 'shortage'],
    ['a shift on another PC', new DomainError('SHIFT_ON_OTHER_DEVICE', 'elsewhere', { deviceName: 'Counter 2' }), false, 'shift'],
  ] as const)('%s', async (_name, failure, counter, outcome) => {
    useAppStore.setState({ lanMode: counter ? 'counter' : 'single', counter: counter ? link(false) : null });
    fake.completeSale.mockRejectedValueOnce(failure);
    const { result, input } = mount({ counter });
    await act(() => result.current.complete());
    expect(result.current.pending).toEqual(outcome === 'pending' ? { saleId: 'sale-1', openDrawer: true } : null);
    expect(input.openClockDialog).toHaveBeenCalledTimes(outcome === 'clock' ? 1 : 0);
    expect(input.reprice).toHaveBeenCalledTimes(outcome === 'requote' || outcome === 'shortage' ? 1 : 0);
    const said = fake.toastError.mock.calls.map((call) => call[0]);
    if (outcome === 'requote') expect(said).toEqual(['Stock changed on another counter. The cart was updated']);
    else if (outcome === 'shift') expect(said).toEqual(['Your shift is open on Counter 2. Close it there or ask the owner']);
    else if (outcome === 'message' || outcome === 'shortage') expect(said).toEqual([failure.message === 'lost' ? expect.any(String) : failure.message]);
    else expect(said).toEqual([]);
    expect(input.onSaved).not.toHaveBeenCalled();
  });

  it('finishes a pending sale once the main PC answers that it has it', async () => {
    useAppStore.setState({ lanMode: 'counter', counter: link(false) });
    fake.completeSale.mockRejectedValueOnce(new ServiceCallError('LAN_TIMED_OUT', 'lost'));
    fake.findSaleById.mockResolvedValueOnce(saved);
    const { result, input } = mount({ counter: true });
    await act(() => result.current.complete());
    expect(fake.findSaleById).not.toHaveBeenCalled();

    // While pending nothing more is sent.
    await act(() => result.current.complete());
    expect(fake.completeSale).toHaveBeenCalledTimes(1);

    await act(async () => useAppStore.setState({ counter: link(true) }));
    expect(fake.findSaleById).toHaveBeenCalledWith(expect.anything(), 'sale-1');
    expect(fake.toast).toHaveBeenCalledWith('The main PC had saved this sale as INV-2026-000007.');
    expect(input.onSaved).toHaveBeenCalledTimes(1);
    expect(result.current.pending).toBeNull();
    expect(result.current.banner).toMatchObject({ invoiceNo: 'INV-2026-000007', change: 0 });
  });

  it('sends nothing while a quantity field is being fixed or the latest pricing was refused, and says why', async () => {
    const cases: [Partial<SaleFlowInput>, string][] = [
      [{ quantityRefused: true }, 'Enter a whole number'],
      [{ quote: null, quoteError: new DomainError('VALIDATION', 'Quantity is too large') }, 'Quantity is too large'],
    ];
    for (const [more, said] of cases) {
      fake.toastError.mockClear();
      const { result } = mount(more);
      await act(() => result.current.complete());
      expect(fake.toastError.mock.calls.map((call) => call[0])).toEqual([said]);
      cleanup();
    }
    expect(fake.completeSale).not.toHaveBeenCalled();
  });

  it('asks the owner for a discount over the limit; a cancel sends nothing', async () => {
    const over = quote({ staffDiscount: rs(10), subtotal: rs(100), total: rs(90) });
    fake.approve.mockRejectedValueOnce(new ApprovalCancelledError());
    const { result } = mount({ quote: over, plan: planPayments(rs(90), defaultPaymentRows([cash]), [cash], false) });
    await act(() => result.current.complete());
    expect(fake.approve).toHaveBeenCalledWith({ action: 'sales.discount_over_limit', details: { discount: rs(10), total: rs(90) } });
    expect(fake.completeSale).not.toHaveBeenCalled();
    expect(fake.toastError).not.toHaveBeenCalled();
  });
});
