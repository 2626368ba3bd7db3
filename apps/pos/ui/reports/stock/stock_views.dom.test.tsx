// @vitest-environment jsdom
// The valuation and expiry views over the real program: the in-transit note under the valuation,
// the expiry window's choices and an expired batch in the danger colour.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { queryStep } from '../../data';
import { stockTransfers } from '../../data/schema';
import { messages } from '../../i18n/i18n';
import { DAY_MS } from '../../stock';
import { closeCashierScreen, openCashierScreen, type CashierScreen } from '../../test_support/cashier_screen';
import { HOST_WAIT, runSteps } from '../../test_support/frame_host';
import { seedBatch, seedProduct } from '../../test_support/seeds';
import { ExpiryReportView } from './ExpiryReportView';
import { StockValuationReport } from './StockValuationReport';

describe('stock views', () => {
  let s: CashierScreen;

  beforeAll(async () => {
    s = await openCashierScreen();
    const { c } = s;
    const now = c.clock.now();
    const product = await seedProduct(c, { name: 'Risek', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    await seedBatch(c, { product, packUnit: product.units[1], batchNo: 'OLD-1', qty: 25, expiry: now - 5 * DAY_MS });
    await seedBatch(c, { product, packUnit: product.units[1], batchNo: 'SOON-2', qty: 10, expiry: now + 45 * DAY_MS });
    await seedBatch(c, { product, packUnit: product.units[1], batchNo: 'LATER-3', qty: 10, expiry: now + 150 * DAY_MS });
    await runSteps(c, [
      queryStep(
        c.db.insert(stockTransfers).values({
          id: 'tr-1', storeId: c.storeId, transferNo: 'TR-1', toStoreId: 'b2', status: 'sent', totalCost: 250_000, createdBy: 'u', createdAt: now, updatedAt: now,
        }),
      ),
    ]);
  });
  afterAll(async () => {
    cleanup();
    await closeCashierScreen(s?.fh);
  });

  it('notes stock in transit under the valuation', async () => {
    render(
      <I18nextProvider i18n={messages}>
        <StockValuationReport />
      </I18nextProvider>,
    );
    const row = (await screen.findByText('Risek', {}, HOST_WAIT)).closest('tr')!;
    // 25 of the 45 tablets are past their expiry.
    expect(within(row).getByText('25').className).toContain('text-danger');
    expect(screen.getByText('In transit to other branches: Rs 2,500 at cost, not counted above until the other branch receives it.')).toBeTruthy();
    cleanup();
  });

  it('lists batches within the chosen days, expired ones in the danger colour', async () => {
    render(
      <I18nextProvider i18n={messages}>
        <ExpiryReportView />
      </I18nextProvider>,
    );
    expect(screen.getByRole('tab', { name: '90 days' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual(['30 days', '60 days', '90 days', '180 days']);
    const old = (await screen.findByText('OLD-1', {}, HOST_WAIT)).closest('tr')!;
    expect(within(old).getAllByRole('cell')[3]!.textContent).toBe('2 Strips + 5 Tablets');
    expect(within(old).getAllByRole('cell')[2]!.firstElementChild?.className).toContain('text-danger');
    expect(screen.queryByText('LATER-3')).toBeNull();
    expect(screen.getByText('SOON-2')).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole('tab', { name: '180 days' })));
    await screen.findByText('LATER-3', {}, HOST_WAIT);
    await act(async () => fireEvent.click(screen.getByRole('tab', { name: '30 days' })));
    await vi.waitFor(() => {
      expect(screen.queryByText('SOON-2')).toBeNull();
      expect(screen.getByText('OLD-1')).toBeTruthy();
    }, HOST_WAIT);
  });
});
