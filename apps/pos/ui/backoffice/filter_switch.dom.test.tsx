// @vitest-environment jsdom
// The back office's lists over the real program, each switched to another filter while the
// reads are held: none shows the earlier filter's rows meanwhile, and a data change under the
// same filter keeps the rows shown until the new ones come.
import { afterAll, beforeAll, describe, it } from 'vitest';

import { closeCashierScreen } from '../test_support/cashier_screen';
import { expectNoEarlierRows, openHeldScreen, type FilterSwitch, type HeldReads } from '../test_support/filter_switch';
import type { FrameHost, TestContext } from '../test_support/frame_host';
import { seedBatch, seedBill, seedProduct, seedSupplier } from '../test_support/seeds';
import { useCashBook } from './cash-book/use_cash_book';
import { useExpensesPage } from './expenses/use_expenses_page';
import { periodRange, type PeriodKind } from './periods/period';
import { useBillList, type BillStatus } from './purchases/use_bill_list';
import { useSupplierList } from './purchases/use_supplier_list';

describe('a back-office list switched to another filter', () => {
  let fh: FrameHost;
  let reads: HeldReads;

  beforeAll(async () => {
    let c: TestContext;
    ({ fh, c, reads } = await openHeldScreen());
    const product = await seedProduct(c, { name: 'Panadol' });
    const batch = await seedBatch(c, { product, qty: 0 });
    const supplierId = await seedSupplier(c, { name: 'Muller & Phipps' });
    await seedSupplier(c, { name: 'Premier Agencies' });
    await seedBill(c, { supplierId, lines: [{ batch, qty: 2, factor: 1 }] });
    await seedBill(c, { supplierId, lines: [{ batch, qty: 3, factor: 1 }], status: 'draft' });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });

  const now = () => reads.ctx.clock.now();
  const cases: FilterSwitch<unknown>[] = [
    {
      name: 'bills, from all to drafts',
      use: (status: BillStatus) => useBillList({ status, supplierId: '', page: 1 }).rows?.map((bill) => bill.status) ?? null,
      before: 'all',
      after: 'draft',
      expected: ['draft'],
    },
    {
      name: 'suppliers, searched',
      use: (search: string) => useSupplierList(search, 1).rows?.map((supplier) => supplier.name) ?? null,
      before: '',
      after: 'premier',
      expected: ['Premier Agencies'],
    },
    {
      name: 'expenses, another period',
      use: (kind: PeriodKind) => useExpensesPage({ period: { kind, custom: { from: '', to: '' } }, categoryId: '', showCancelled: false }, 1).rows,
      before: 'today',
      after: 'month',
    },
    {
      name: 'the cash book, another period',
      use: (kind: PeriodKind) => useCashBook(periodRange(kind, now()), undefined).shown,
      before: 'today',
      after: 'month',
    },
  ];

  for (const one of cases) {
    it(one.name, () => expectNoEarlierRows(reads, one));
  }
});
