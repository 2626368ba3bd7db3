// @vitest-environment jsdom
// The audit log and the shifts and tax views over the real program: rows in words, the person
// filter, a row's detail dialog with names read for its ids, an open shift's badge and the
// tax rates as percentages.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { periodRange } from '../../backoffice';
import { sqlStep } from '../../data';
import { messages } from '../../i18n/i18n';
import { openShift } from '../../sell';
import { closeCashierScreen, openCashierScreen, type CashierScreen } from '../../test_support/cashier_screen';
import { HOST_WAIT, runSteps } from '../../test_support/frame_host';
import { seedSale } from '../../test_support/sale_fixtures';
import { seedBatch, seedProduct } from '../../test_support/seeds';
import { ShiftsReport } from '../ops/ShiftsReport';
import { TaxReport } from '../ops/TaxReport';
import { AuditLogReport } from './AuditLogReport';

describe('audit, shifts and tax views', () => {
  let s: CashierScreen;
  const shown = (ui: React.ReactNode) => render(<I18nextProvider i18n={messages}>{ui}</I18nextProvider>);

  beforeAll(async () => {
    s = await openCashierScreen();
    const { c, owner, cashier } = s;
    const now = c.clock.now();
    await runSteps(c, [
      sqlStep('INSERT INTO manufacturers (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)', ['m-1', c.storeId, 'Getz', now, now]),
      sqlStep(
        'INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
        ['a1', c.storeId, owner.id, null, 'catalog.manufacturer_created', 'manufacturers', 'm-1', '{"name":"Getz","supplierId":"gone"}', now - 60_000],
      ),
      sqlStep(
        'INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
        ['a2', c.storeId, cashier.id, owner.id, 'inventory.stock_adjusted', null, null, '{"qtyBase":-2,"reason":"broken","discountBps":500}', now - 30_000],
      ),
    ]);
  });
  // A failed test's screen would otherwise stay and answer the next one's queries.
  afterEach(() => cleanup());
  afterAll(async () => {
    await closeCashierScreen(s?.fh);
  });

  it('lists rows in words, filters by person, and opens a row with its names', async () => {
    shown(<AuditLogReport period={periodRange('today', s.c.clock.now())} />);
    await screen.findByText('bilal adjusted stock by -2 (broken)', {}, HOST_WAIT);
    expect(screen.getByText('amna added company Getz')).toBeTruthy();
    // The people come by a read of their own: a person chosen before it is answered is no choice.
    await screen.findByRole('option', { name: 'bilal' }, HOST_WAIT);

    // The cashier did one and approved none; the owner approved the cashier's.
    await act(async () => fireEvent.change(screen.getByLabelText('Person'), { target: { value: s.cashier.id } }));
    await vi.waitFor(() => expect(screen.queryByText('amna added company Getz')).toBeNull(), HOST_WAIT);
    await act(async () => fireEvent.change(screen.getByLabelText('Person'), { target: { value: s.owner.id } }));
    await screen.findByText('amna added company Getz', {}, HOST_WAIT);
    expect(screen.getByText('bilal adjusted stock by -2 (broken)')).toBeTruthy();

    const row = screen.getByText('amna added company Getz').closest('tr')!;
    await act(async () => fireEvent.click(within(row).getByRole('button', { name: 'View' })));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Company added')).toBeTruthy();
    await within(dialog).findByText('What was recorded', {}, HOST_WAIT);
    const pairs = [...dialog.querySelectorAll('dt')].map((dt) => `${dt.textContent}: ${dt.nextElementSibling?.textContent}`);
    expect(pairs.slice(2)).toEqual(['Company: Getz', 'Name: Getz', 'Supplier: No longer in the system']);
    expect(pairs[1]).toBe('Done by: amna');
  });

  it('shows an open shift with its badge and tax rates as percentages', async () => {
    const { c, owner } = s;
    await openShift(c, owner, { openingCash: 10_000 });
    const product = await seedProduct(c, { name: 'Panadol', taxBps: 1_700 });
    const batch = await seedBatch(c, { product, qty: 10 });
    await seedSale(c, {
      cashierId: owner.id,
      lines: [{ lineGroup: 0, productId: product.id, batchId: batch.id, unitId: product.units[0].id, qtyBase: 1, amount: 11_700, tax: 1_700, taxBps: 1_250 }],
    });
    const period = periodRange('today', c.clock.now());

    shown(<ShiftsReport period={period} />);
    const shift = (await screen.findByText('amna', {}, HOST_WAIT)).closest('tr')!;
    expect(within(shift).getByText('Open')).toBeTruthy();
    cleanup();

    shown(<TaxReport period={period} />);
    const rate = (await screen.findByText('12.5%', {}, HOST_WAIT)).closest('tr')!;
    expect(within(rate).getAllByText('Rs 117').length).toBeGreaterThan(0);
  });
});
