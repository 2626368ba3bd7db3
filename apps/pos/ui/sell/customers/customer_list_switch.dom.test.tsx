// @vitest-environment jsdom
// The customers list over the real program, switched to "owing only" while its reads are held:
// it never shows the earlier filter's customers meanwhile, and a data change under the same
// filter keeps the rows shown until the new ones come.
import { afterAll, beforeAll, describe, it } from 'vitest';

import { closeCashierScreen } from '../../test_support/cashier_screen';
import { expectNoEarlierRows, openHeldScreen, type HeldReads } from '../../test_support/filter_switch';
import type { FrameHost, TestContext } from '../../test_support/frame_host';
import { seedCustomer, seedLedgerEntry } from '../../test_support/sale_fixtures';
import { useCustomerList } from './use_customer_list';

describe('the customers list switched to another filter', () => {
  let fh: FrameHost;
  let reads: HeldReads;

  beforeAll(async () => {
    let c: TestContext;
    ({ fh, c, reads } = await openHeldScreen());
    await seedCustomer(c, { name: 'Ayesha Khan' });
    await seedLedgerEntry(c, { customerId: await seedCustomer(c, { name: 'Bilal Ahmed', creditLimit: 500_000 }), amount: 120_000 });
  });
  afterAll(async () => {
    await closeCashierScreen(fh);
  });

  it("shows none of the earlier filter's customers while the new filter loads", async () => {
    await expectNoEarlierRows(reads, {
      name: 'owing only',
      use: (owingOnly: boolean) => useCustomerList({ query: '', owingOnly, includeInactive: false }, 1).rows?.map((customer) => customer.name) ?? null,
      before: false,
      after: true,
      expected: ['Bilal Ahmed'],
    });
  });
});
