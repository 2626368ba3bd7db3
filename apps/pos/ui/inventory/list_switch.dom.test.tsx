// @vitest-environment jsdom
// The inventory list and the expiry report over the real program, switched to another stock tab
// or window while their reads are held: neither shows the earlier choice's rows meanwhile, and
// a data change under the same choice keeps the rows shown until the new ones come. The stock
// tabs' counts, which a tab switch does not change, stay shown through it.
import { act, renderHook, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { expiryOfMonth, type StockFilter } from '../stock';
import { closeCashierScreen } from '../test_support/cashier_screen';
import { expectNoEarlierRows, openHeldScreen, type FilterSwitch, type HeldReads } from '../test_support/filter_switch';
import { HOST_WAIT, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedBatch, seedProduct } from '../test_support/seeds';
import { WithMessages } from '../test_support/with_messages';
import { useExpiryReport } from './expiry/use_expiry_report';
import { useInventoryList } from './list/use_inventory_list';

const tab = (stockFilter: StockFilter) => ({ stockFilter, search: '', expiryAlertDays: 90 });

describe('an inventory list switched to another choice', () => {
  let fh: FrameHost;
  let reads: HeldReads;

  beforeAll(async () => {
    let c: TestContext;
    ({ fh, c, reads } = await openHeldScreen());
    // The test clock stands at 14 December 2026.
    const panadol = await seedProduct(c, { name: 'Panadol' });
    await seedBatch(c, { product: panadol, qty: 40, batchNo: 'P-SOON', expiry: expiryOfMonth(2, 2027) });
    await seedBatch(c, { product: panadol, qty: 40, batchNo: 'P-LATER', expiry: expiryOfMonth(5, 2027) });
    await seedProduct(c, { name: 'Brufen' });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });

  const cases: FilterSwitch<unknown>[] = [
    {
      name: 'products, from all to out of stock',
      use: (stockFilter: StockFilter) => useInventoryList(tab(stockFilter), 1, false).rows?.map((row) => row.name) ?? null,
      before: 'all',
      after: 'out',
      expected: ['Brufen'],
    },
    {
      name: 'the expiry report, read further ahead',
      use: (withinDays: number) => useExpiryReport(withinDays).rows?.map((row) => row.batchNo) ?? null,
      before: 90,
      after: 180,
      expected: ['P-SOON', 'P-LATER'],
    },
  ];

  for (const one of cases) {
    it(one.name, () => expectNoEarlierRows(reads, one));
  }

  it("keeps the stock tabs' counts through a tab switch", async () => {
    const { result, rerender, unmount } = renderHook(({ stockFilter }) => useInventoryList(tab(stockFilter), 1, false), {
      initialProps: { stockFilter: 'all' as StockFilter },
      wrapper: WithMessages,
    });
    await waitFor(() => expect(result.current.tabCounts).not.toBeNull(), HOST_WAIT);
    const counts = result.current.tabCounts;
    reads.hold();
    try {
      rerender({ stockFilter: 'out' });
      await act(() => new Promise((done) => setTimeout(done, 0)));
      expect(result.current).toMatchObject({ rows: null, tabCounts: counts });
    } finally {
      reads.release();
      unmount();
    }
  });
});
