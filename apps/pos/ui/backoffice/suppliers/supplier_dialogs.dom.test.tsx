// @vitest-environment jsdom
// The supplier dialogs against the real program: the form's own checks on their fields before
// anything is sent, the service's refusals on theirs, the opening balance read before it may be
// changed, a payment's reference and money received bounded by what is owed, and the statement's
// older pages and its bill links.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { startHost, type Host } from '../../../../../e2e/host-launcher.mjs';
import { sqlStep } from '../../data';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import { rowsOf, runSteps, type TestContext } from '../../test_support/frame_host';
import { seedPaymentAccount, seedStore, seedUser } from '../../test_support/seeds';
import { SupplierDialog } from './SupplierDialog';
import { SupplierPaymentDialog } from './SupplierPaymentDialog';
import { SupplierStatementDialog } from './SupplierStatementDialog';
import { paySupplier } from './supplier_payments';
import { listSuppliersWithBalance, supplierBalance, type SupplierWithBalance } from './supplier_reads';
import { createSupplier } from './supplier_writes';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

const rs = (rupees: number) => rupees * 100;

describe('supplier dialogs', () => {
  let host: Host;
  let ctx: TestContext;
  let owner: SessionUser;
  let bank: string;
  let names = 0;
  const realFetch = globalThis.fetch;

  beforeAll(async () => {
    host = await startHost();
    window.location.hash = `#token=${host.token}`;
    globalThis.fetch = (input, init) => realFetch(new URL(String(input), host.origin), init);
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    bank = await seedPaymentAccount(ctx, { name: 'Meezan', type: 'bank', sortOrder: 2, requireReference: true });
    appStore.setState({ ctx });
    appStore.getState().signIn(owner);
  });
  afterAll(async () => {
    globalThis.fetch = realFetch;
    await host?.stop();
    host?.cleanup();
  });
  afterEach(() => {
    cleanup();
    toasts.success.mockReset();
    toasts.error.mockReset();
  });

  const show = (node: ReactNode) => render(<I18nextProvider i18n={messages}>{node}</I18nextProvider>);
  const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
  const type = (label: string, text: string) => fireEvent.change(input(label), { target: { value: text } });
  const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
  const withBalance = async (id: string): Promise<SupplierWithBalance> =>
    (await listSuppliersWithBalance(ctx, { limit: 1_000 })).find((s) => s.id === id) as SupplierWithBalance;
  const newSupplier = (openingBalance = 0) => createSupplier(ctx, owner, { name: `Distributor ${++names}`, openingBalance });

  it('adds a supplier with its opening balance, refusing too large a one at the field first', async () => {
    const onSaved = vi.fn();
    show(<SupplierDialog open onOpenChange={() => {}} onSaved={onSaved} />);
    expect(input('Opening balance (Rs)').value).toBe('0');
    type('Name', '  Hilal Traders ');
    // The field keeps digits only; one rupee over the limit is refused before anything is sent.
    type('Opening balance (Rs)', '100000001');
    press('Save');
    const openingField = input('Opening balance (Rs)').parentElement as HTMLElement;
    expect(await within(openingField).findByText('Amount is too large')).toBeTruthy();
    expect(await rowsOf(ctx, "SELECT count(*) FROM suppliers WHERE name = 'Hilal Traders'")).toEqual([[0]]);

    type('Opening balance (Rs)', '5,000');
    press('Save');
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    const saved = onSaved.mock.calls[0][0] as { id: string; name: string };
    expect(saved.name).toBe('Hilal Traders');
    expect(await supplierBalance(ctx, saved.id)).toBe(rs(5_000));
  });

  it('edits with the opening balance off until read, and shows a name in use at the name', async () => {
    const taken = await newSupplier();
    const supplier = await newSupplier(rs(3_000));
    show(<SupplierDialog open supplier={supplier} onOpenChange={() => {}} />);
    expect(input('Opening balance (Rs)').disabled).toBe(true);
    await waitFor(() => expect(input('Opening balance (Rs)').value).toBe('3000'));
    expect(input('Opening balance (Rs)').disabled).toBe(false);

    type('Name', taken.name.toUpperCase());
    press('Save');
    const nameField = input('Name').parentElement as HTMLElement;
    expect(await within(nameField).findByText('A supplier with this name already exists')).toBeTruthy();
  });

  it('pays with the balance offered, asking for the reference the bank account needs before sending', async () => {
    const supplier = await newSupplier(rs(5_000));
    const onClose = vi.fn();
    show(<SupplierPaymentDialog mode="pay" supplier={await withBalance(supplier.id)} onClose={onClose} />);
    await screen.findByRole('option', { name: 'Meezan' });
    expect(screen.getByText('Balance payable: Rs 5,000.00')).toBeTruthy();
    expect(input('Amount (Rs)').value).toBe('5000');
    fireEvent.change(screen.getByLabelText('Paid from'), { target: { value: bank } });
    type('Amount (Rs)', '2,500.50');
    press('Record payment');
    expect(await screen.findByText('This account needs a transaction ID')).toBeTruthy();
    expect(await supplierBalance(ctx, supplier.id)).toBe(rs(5_000));

    type('Reference / cheque #', 'CHQ-7');
    press('Record payment');
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(toasts.success).toHaveBeenCalledWith('Payment recorded');
    expect(await rowsOf(ctx, 'SELECT amount, payment_account_id, reference_no FROM supplier_payments WHERE supplier_id = ?', [supplier.id])).toEqual([
      [250_050, bank, 'CHQ-7'],
    ]);
  });

  it('takes money back no more than the supplier owes, the refusal shown at the amount', async () => {
    const supplier = await newSupplier(rs(5_000));
    const cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0][0]);
    await paySupplier(ctx, owner, { supplierId: supplier.id, paymentAccountId: cash, amount: rs(6_000) });
    const onClose = vi.fn();
    show(<SupplierPaymentDialog mode="receive" supplier={await withBalance(supplier.id)} onClose={onClose} />);
    await screen.findByRole('option', { name: 'Cash' });
    expect(screen.getByText(`${supplier.name} owes you Rs 1,000.00 after returns or claims. Save the money they paid back in cash, Easypaisa or the bank.`)).toBeTruthy();
    expect(input('Amount (Rs)').value).toBe('1000');
    type('Amount (Rs)', '1001');
    press('Save money received');
    const amountField = input('Amount (Rs)').parentElement as HTMLElement;
    expect(await within(amountField).findByText('The supplier owes you only Rs 1,000')).toBeTruthy();
    type('Amount (Rs)', 'abc');
    press('Save money received');
    expect(await within(amountField).findByText('Enter an amount in rupees')).toBeTruthy();

    type('Amount (Rs)', '1000');
    press('Save money received');
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(toasts.success).toHaveBeenCalledWith('Money received saved');
    expect(await supplierBalance(ctx, supplier.id)).toBe(0);
  });

  it('shows older entries while the last page was full, and hands a posted bill to the screen', async () => {
    const supplier = await newSupplier();
    const at = ctx.clock.now();
    const entry = (i: number, amount: number, type = 'adjustment', refType: string | null = null, refId: string | null = null) =>
      sqlStep('INSERT INTO supplier_ledger (id, store_id, supplier_id, amount, type, ref_type, ref_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
        `${supplier.id}-${String(i).padStart(3, '0')}`,
        ctx.storeId,
        supplier.id,
        amount,
        type,
        refType,
        refId,
        at - 100 + i,
      ]);
    // The oldest is a bill of Rs 100; then 51 adjustments of Rs 1: 52 entries, a page and two.
    await runSteps(ctx, [entry(0, rs(100), 'purchase', 'purchase', 'bill-1'), ...Array.from({ length: 51 }, (_, i) => entry(i + 1, rs(1)))]);
    const onOpenBill = vi.fn();
    show(<SupplierStatementDialog supplier={supplier} onClose={() => {}} onOpenBill={onOpenBill} />);
    await screen.findByText('Balance payable: Rs 151.00');
    expect(screen.getAllByRole('row')).toHaveLength(51);
    expect(screen.queryByRole('button', { name: 'Bill posted' })).toBeNull();

    press('Show older entries');
    const bill = await screen.findByRole('button', { name: 'Bill posted' });
    expect(screen.queryByRole('button', { name: 'Show older entries' })).toBeNull();
    const rows = screen.getAllByRole('row');
    expect(rows).toHaveLength(53);
    // The oldest line goes on from the balance above it: Rs 100 after the bill.
    expect(within(rows[52]).getAllByRole('cell').map((c) => c.textContent).slice(1)).toEqual(['Bill posted', 'Rs 100.00', 'Rs 100.00']);
    fireEvent.click(bill);
    expect(onOpenBill).toHaveBeenCalledWith('bill-1');
  });
});
