// @vitest-environment jsdom
// The reorder list over the real program: each row's WhatsApp order and its hint, one order per
// supplier, and taking a name off "Asked for, not in your list". Only the desktop opener is
// replaced: a test never starts a browser.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { queryStep, shellCalls } from '../../data';
import { missedSales } from '../../data/schema';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { StoreSettings } from '../../kit/store/store_settings';
import { closeCashierScreen, openCashierScreen, type CashierScreen } from '../../test_support/cashier_screen';
import { HOST_WAIT, runSteps } from '../../test_support/frame_host';
import { seedBatch, seedBill, seedProduct, seedSupplier } from '../../test_support/seeds';
import { ReorderReport } from './ReorderReport';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

/** The text and number of a click-to-chat address. */
function chat(url: string): { phone: string; lines: string[] } {
  const parsed = new URL(url);
  return { phone: parsed.pathname.slice(1), lines: (parsed.searchParams.get('text') ?? '').split('\n') };
}

describe('ReorderReport', () => {
  let s: CashierScreen;
  const opened: string[] = [];

  beforeAll(async () => {
    s = await openCashierScreen();
    const { c } = s;
    appStore.getState().signIn({ ...s.owner, name: 'Amna Khan' });
    appStore.setState({ store: { storeName: 'Shifa Pharmacy', address: 'Shop 4, Main Road' } as StoreSettings });
    vi.spyOn(shellCalls, 'openUrl').mockImplementation(async (url: string) => {
      opened.push(url);
      return null;
    });

    const ali = await seedSupplier(c, { name: 'Ali Medicos', phone: '0300-1234567' });
    const zafar = await seedSupplier(c, { name: 'Zafar Traders' });
    const units = [{ name: 'Tablet', factor: 1 }, { name: 'Box', factor: 10 }];
    const amoxil = await seedProduct(c, { name: 'Amoxil', strength: '250mg', reorderLevel: 20, units });
    const calpol = await seedProduct(c, { name: 'Calpol', reorderLevel: 10, units });
    await seedProduct(c, { name: 'Brufen', reorderLevel: 5 });
    // Bills leave 5 of Amoxil and 2 of Calpol on the shelf.
    await seedBill(c, { supplierId: ali, lines: [{ batch: await seedBatch(c, { product: amoxil }), qty: 5, factor: 1 }] });
    await seedBill(c, { supplierId: zafar, lines: [{ batch: await seedBatch(c, { product: calpol }), qty: 2, factor: 1 }] });
    const asked = (name: string) =>
      queryStep(c.db.insert(missedSales).values({ id: c.ids.newId(), storeId: c.storeId, name, userId: s.cashier.id, createdAt: c.clock.now(), updatedAt: c.clock.now() }));
    await runSteps(c, [asked('Xyzmed syrup'), asked('Xyzmed syrup'), asked('Ponstan forte')]);
  });
  afterAll(async () => {
    cleanup();
    vi.restoreAllMocks();
    await closeCashierScreen(s?.fh);
  });

  it("orders one item, or all of a supplier's items, on WhatsApp with the hint that applies", async () => {
    render(
      <I18nextProvider i18n={messages}>
        <ReorderReport />
      </I18nextProvider>,
    );
    const row = async (name: string) => (await screen.findByText(name, {}, HOST_WAIT)).closest('tr')!;
    const buttonOf = async (name: string) => within(await row(name)).getByRole('button', { name: 'WhatsApp' });

    expect((await buttonOf('Brufen')).title).toBe(
      'This medicine was never bought on a posted bill, so there is no supplier: WhatsApp will ask you to pick a contact',
    );
    expect((await buttonOf('Calpol')).title).toBe('Zafar Traders has no phone number saved: WhatsApp will ask you to pick a contact');
    const amoxil = await buttonOf('Amoxil 250mg');
    expect(amoxil.title).toBe('Message Ali Medicos on WhatsApp with this item');
    // 20 + 0 − 5 = 15 tablets: 2 boxes.
    expect(within(await row('Amoxil 250mg')).getAllByRole('cell').map((cell) => cell.textContent)).toEqual([
      'Amoxil 250mg', '-', '0.5', '2', '0', '-', '2', 'Box', 'Ali Medicos', 'WhatsApp',
    ]);

    fireEvent.click(amoxil);
    expect(chat(opened.at(-1)!)).toEqual({
      phone: '923001234567',
      lines: ['Assalam o Alaikum,', 'Please send:', 'Amoxil 250mg: 2 Boxes', '', 'Thank you,', 'Amna Khan', 'Shifa Pharmacy', 'Shop 4, Main Road'],
    });

    fireEvent.click(screen.getByRole('button', { name: 'Order by supplier' }));
    const dialog = await screen.findByRole('dialog', { name: 'Order by supplier' });
    const groups = within(dialog).getAllByTestId('supplier-order');
    expect(groups.map((g) => g.textContent)).toEqual([
      'Ali Medicos1 medicineAmoxil 250mgWhatsApp',
      'Zafar Traders1 medicineCalpolNo phone number saved. WhatsApp will ask you to pick a contact.WhatsApp',
      'No supplier yet1 medicineBrufenNever bought on a posted bill. WhatsApp will ask you to pick a contact.WhatsApp',
    ]);
    fireEvent.click(within(groups[1]!).getByRole('button', { name: 'WhatsApp' }));
    expect(chat(opened.at(-1)!)).toEqual({
      phone: '',
      lines: ['Assalam o Alaikum,', 'Please send:', '- Calpol: 1 Box', '', 'Thank you,', 'Amna Khan', 'Shifa Pharmacy', 'Shop 4, Main Road'],
    });
    fireEvent.keyDown(dialog, { key: 'Escape' });
  });

  it('takes a name off the asked-for list, and shows a refusal as an error toast', async () => {
    expect(await screen.findByText('Xyzmed syrup (asked 2x)', {}, HOST_WAIT)).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove Xyzmed syrup from this list' })));
    await vi.waitFor(() => expect(screen.queryByText('Xyzmed syrup (asked 2x)')).toBeNull(), HOST_WAIT);
    expect(screen.getByText('Ponstan forte (asked 1x)')).toBeTruthy();

    // A cashier may not change the product list.
    act(() => appStore.getState().signIn(s.cashier));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove Ponstan forte from this list' })));
    await vi.waitFor(() => expect(toasts.error).toHaveBeenCalledOnce(), HOST_WAIT);
    expect(screen.getByText('Ponstan forte (asked 1x)')).toBeTruthy();
  });
});
