// The customers page on the bench store (twenty thousand customers, a hundred thousand ledger
// entries): a page of fifty with their balances, the same page of those who owe, what everyone
// owes, and the export's reads (the count, then every row), through db_query over the serve
// host against the replay of the statements they sent.
import { describe } from 'vitest';

import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { testClock, testContext } from '../../test_support/frame_host';
import { countCustomers, exportCustomers, listCustomers, totalReceivables } from './customer_reads';
import { CUSTOMER_PAGE_SIZE } from './use_customer_list';

const store = await openBenchStore();
const setup = store.context();

const page = { limit: CUSTOMER_PAGE_SIZE, offset: 0 };

// The plan of each read first: a balance must be summed through the ledger's customer index.
const explained = testContext(store.storeId, { wrap: {}, clock: testClock(store.options.now) });
await listCustomers(explained, page);
await totalReceivables(explained);
for (const call of explained.driver.calls) {
  if (call.kind !== 'query') continue;
  const { rows } = await setup.driver.query(`EXPLAIN QUERY PLAN ${call.sql}`, call.params, 'all');
  console.log(`customers: plan of ${call.sql.slice(0, 60)}…\n  ${(rows as unknown[][]).map((row) => String(row[3])).join('\n  ')}`);
}

// The export of every customer, inactive ones too (the list's tick box).
const everyone = { includeInactive: true };
const exported = await countCustomers(setup, everyone);
const cases: PageCase[] = [
  {
    name: `listCustomers(${CUSTOMER_PAGE_SIZE})`,
    run: (ctx) => listCustomers(ctx, page),
    targets: { p95Ms: 30, p95Ratio: 1.3 },
  },
  {
    name: `listCustomers(${CUSTOMER_PAGE_SIZE}, owing)`,
    run: (ctx) => listCustomers(ctx, { ...page, owingOnly: true }),
    targets: { p95Ms: 30, p95Ratio: 1.3 },
  },
  { name: 'totalReceivables', run: (ctx) => totalReceivables(ctx), targets: { p95Ms: 100 } },
  { name: `exportCustomers(${exported})`, run: (ctx) => exportCustomers(ctx, everyone), targets: {} },
];
await recordCases(store, 'customer_list', cases);

describe('the customers page through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
