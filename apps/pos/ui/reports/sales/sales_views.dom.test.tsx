// @vitest-environment jsdom
// The sales views over the real program: a product's invoices opened from its row and one of
// them printed again as a duplicate; a company opening its products; the dashboard's cards and
// links; the "Sales by" choices, with the counter split only once the store has a second PC.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { sqlStep } from '../../data';
import { messages } from '../../i18n/i18n';
import { closeCashierScreen, openCashierScreen, type CashierScreen } from '../../test_support/cashier_screen';
import { seedManufacturer } from '../../test_support/catalogue_seeds';
import { HOST_WAIT, runSteps } from '../../test_support/frame_host';
import { seedSale, type SeededSale } from '../../test_support/sale_fixtures';
import { seedBatch, seedProduct } from '../../test_support/seeds';
import { periodRange } from '../../backoffice';
import { CompanySalesReport } from './CompanySalesReport';
import { DashboardReport } from './DashboardReport';
import { ProductSalesReport } from './ProductSalesReport';
import { SalesByReport } from './SalesByReport';

const { printed, toasts } = vi.hoisted(() => ({ printed: [] as string[], toasts: { success: vi.fn(), error: vi.fn() } }));
vi.mock('sonner', () => ({ toast: toasts }));
// jsdom has no print dialog: the page's printout is taken where it would be handed to one.
vi.mock('../../kit/print/print_html', () => ({ printHtml: (html: string) => void printed.push(html) }));

const rs = (rupees: number) => rupees * 100;
const shown = (ui: React.ReactNode) => render(<I18nextProvider i18n={messages}>{ui}</I18nextProvider>);

describe('sales views', () => {
  let s: CashierScreen;
  let zentra: string;
  let sales: SeededSale[];

  beforeAll(async () => {
    s = await openCashierScreen();
    const { c } = s;
    zentra = await seedManufacturer(c, 'Zentra Pharma');
    const risek = await seedProduct(c, { name: 'Risek', strength: '20mg', manufacturerId: zentra });
    const plain = await seedProduct(c, { name: 'Cotton roll' });
    const risekBatch = await seedBatch(c, { product: risek, qty: 100 });
    const plainBatch = await seedBatch(c, { product: plain, qty: 100 });
    const line = (product: typeof risek, batch: typeof risekBatch, qtyBase: number, amount: number) => ({ lineGroup: 1, productId: product.id, batchId: batch.id, unitId: product.units[0].id, qtyBase, amount });
    sales = [];
    for (const qty of [2, 3]) sales.push(await seedSale(c, { cashierId: s.cashier.id, lines: [line(risek, risekBatch, qty, rs(100 * qty))] }));
    await seedSale(c, { cashierId: s.cashier.id, lines: [line(plain, plainBatch, 1, rs(50))] });
  });
  afterEach(() => cleanup());
  afterAll(async () => {
    await closeCashierScreen(s?.fh);
  });

  const today = () => periodRange('today', s.c.clock.now());

  it("opens a product's invoices from its row and prints the one clicked as a duplicate on A4", async () => {
    shown(<ProductSalesReport period={today()} companyId={null} />);
    const row = (await screen.findByText('Risek 20mg', {}, HOST_WAIT)).closest('tr')!;
    expect(within(row).getByText('Zentra Pharma')).toBeTruthy();
    await act(async () => fireEvent.click(row));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Risek 20mg')).toBeTruthy();
    expect(within(dialog).getByText('Invoices with this item. Click one to print it on A4.')).toBeTruthy();
    const first = (await within(dialog).findByText(sales[0].invoiceNo, {}, HOST_WAIT)).closest('tr')!;
    // Both invoices, their quantities and amounts totalled.
    expect(within(dialog).getByText(sales[1].invoiceNo)).toBeTruthy();
    const total = within(dialog).getByText('Total').closest('tr')!;
    expect(within(total).getAllByRole('cell').map((cell) => cell.textContent)).toEqual(['Total', '', '', '', '5', 'Rs 500']);
    await act(async () => fireEvent.click(first));
    await vi.waitFor(() => expect(printed).toHaveLength(1), HOST_WAIT);
    expect(printed[0]).toContain(sales[0].invoiceNo);
    expect(printed[0]).toContain('DUPLICATE');
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it('filters the products to a company chosen by drilling down', async () => {
    shown(<ProductSalesReport period={today()} companyId={zentra} />);
    await screen.findByText('Risek 20mg', {}, HOST_WAIT);
    expect(screen.queryByText('Cotton roll')).toBeNull();
    // The list of companies is a read of its own: the choice shows once its option is there.
    await vi.waitFor(() => expect((screen.getByLabelText('Company') as HTMLSelectElement).value).toBe(zentra), HOST_WAIT);
  });

  it('opens the products of a company, and does nothing for the products without one', async () => {
    const opened: string[] = [];
    shown(<CompanySalesReport period={today()} onOpenCompany={(id) => opened.push(id)} />);
    const company = (await screen.findByText('Zentra Pharma', {}, HOST_WAIT)).closest('tr')!;
    await act(async () => fireEvent.click(company));
    await act(async () => fireEvent.click(screen.getByText('No company').closest('tr')!));
    expect(opened).toEqual([zentra]);
  });

  it('shows the dashboard figures with their exact amounts as tooltips, and opens the linked reports', async () => {
    const opened: string[] = [];
    const low = [{ productId: 'p1', name: 'Augmentin', strength: '625mg', baseUnitName: 'Tablet', qtyOnHand: 20, reorderLevel: 50, buyUnit: { name: 'Box', factor: 30 } }];
    shown(<DashboardReport period={today()} onOpen={(id) => opened.push(id)} readReorder={async () => low} />);
    const cards = await screen.findAllByTestId('kpi-card', {}, HOST_WAIT);
    expect(cards.map((card) => card.firstElementChild!.textContent)).toEqual(['Net sales', 'Profit', 'Expenses', 'Net profit', 'Discounts given', 'Credit sales']);
    const netSales = within(cards[0]).getByText('Rs 550');
    expect(netSales.getAttribute('title')).toBe('Rs 550');
    expect(within(cards[0]).getByText('3 invoices')).toBeTruthy();
    expect(screen.getByText('0.7 / 1.7 Box')).toBeTruthy();
    expect(screen.queryByText('Collections by counter')).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'See all' })));
    await act(async () => fireEvent.click(screen.getByText('Batches expired or expiring soon')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Reorder list' })));
    expect(opened).toEqual(['products', 'expiry', 'reorder']);
  });

  it('offers the counter split only once the store has a second PC, and notes how salts add up', async () => {
    const tabs = () => screen.getAllByRole('tab').map((tab) => tab.textContent);
    shown(<SalesByReport period={today()} />);
    await screen.findByText('Day', {}, HOST_WAIT);
    expect(tabs()).toEqual(['day', 'cashier', 'payment account', 'category', 'salt']);
    await act(async () => fireEvent.click(screen.getByRole('tab', { name: 'salt' })));
    expect(screen.getByText('A combination medicine counts under each of its salts, so salts can add up to more than total sales.')).toBeTruthy();
    cleanup();

    const now = s.c.clock.now();
    await runSteps(s.c, ['pc-1', 'pc-2'].map((id, i) => sqlStep("INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES (?, ?, ?, 'counter', ?, ?)", [id, s.c.storeId, `Counter ${i + 1}`, now, now], 1)));
    shown(<SalesByReport period={today()} />);
    await vi.waitFor(() => expect(tabs()).toEqual(['day', 'cashier', 'payment account', 'category', 'salt', 'counter']), HOST_WAIT);
  });
});
