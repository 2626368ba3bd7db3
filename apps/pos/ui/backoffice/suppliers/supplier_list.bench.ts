// The suppliers tab on the bench store (two thousand suppliers, two hundred thousand ledger
// entries): a page of fifty with their balances, a search, and what the store owes them all,
// through db_query over the serve host against the replay of the statements they sent. Each
// plan is printed first: a page's balances, and the total's, are each summed from the ledger's
// (supplier, store, amount) index alone.
import { describe } from 'vitest';

import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { testClock, testContext } from '../../test_support/frame_host';
import { listSuppliersWithBalance, totalPayable } from './supplier_reads';

const store = await openBenchStore();
const setup = store.context();

const PAGE = { limit: 50, offset: 0 };
const LEDGER_INDEX = 'idx_supplier_ledger_supplier_store_amount';

const explained = testContext(store.storeId, { wrap: {}, clock: testClock(store.options.now) });
await listSuppliersWithBalance(explained, PAGE);
await totalPayable(explained);
for (const call of explained.driver.calls) {
  if (call.kind !== 'query') continue;
  const { rows } = await setup.driver.query(`EXPLAIN QUERY PLAN ${call.sql}`, call.params, 'all');
  const plan = (rows as unknown[][]).map((row) => String(row[3]));
  const uses = plan.some((line) => line.includes(LEDGER_INDEX));
  console.log(`suppliers: plan of ${call.sql.slice(0, 60)}… (${uses ? 'uses' : 'does NOT use'} ${LEDGER_INDEX})\n  ${plan.join('\n  ')}`);
}

const cases: PageCase[] = [
  { name: 'listSuppliersWithBalance(50)', run: (ctx) => listSuppliersWithBalance(ctx, PAGE), targets: { p95Ms: 50, p95Ratio: 1.3 } },
  { name: 'listSuppliersWithBalance(50, search)', run: (ctx) => listSuppliersWithBalance(ctx, { ...PAGE, search: 'distributor 1' }), targets: { p95Ms: 50 } },
  { name: 'totalPayable', run: (ctx) => totalPayable(ctx), targets: { p95Ms: 50 } },
];
await recordCases(store, 'supplier_list', cases);

describe('the suppliers tab through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
