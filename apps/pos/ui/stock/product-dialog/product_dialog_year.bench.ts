// Opening the product dialog on the year-long store, its clock on the year's last evening: the
// product with the most batches, its batches and its newest 50 movements, read together as the
// dialog reads them, through db_query over the serve host against the same statements replayed
// raw. One warm run, five timed; printed first, the statements it sends and their query plans.
import { describe } from 'vitest';

import type { DomainContext } from '../../data';
import { openYearBenchStore } from '../../test_support/bench_store/bench_store';
import { benchListCase, listCase, recordListCases } from '../../test_support/bench_store/page_bench';
import { rowsOf, testClock, testContext } from '../../test_support/frame_host';
import { productBatches } from '../batch_reads';
import { movementHistory } from '../movement_history';
import { productDetail } from '../products/product_detail';

const store = await openYearBenchStore();
const setup = store.context();
const [[productId, batchCount]] = (await rowsOf(
  setup,
  'SELECT product_id, count(*) FROM batches WHERE store_id = ? AND deleted_at IS NULL GROUP BY product_id ORDER BY count(*) DESC LIMIT 1',
  [store.storeId],
)) as [string, number][];

const openProduct = (ctx: DomainContext) => Promise.all([productDetail(ctx, productId), productBatches(ctx, productId), movementHistory(ctx, productId, 50)]);
const name = `product dialog open, year store (${batchCount} batches)`;

const explained = testContext(store.storeId, { wrap: {}, clock: testClock(setup.clock.now()) });
await openProduct(explained);
const queries = explained.driver.calls.filter((call) => call.kind === 'query');
console.log(`${name}: ${queries.length} db_query calls`);
for (const call of queries) {
  const { rows } = await setup.driver.query(`EXPLAIN QUERY PLAN ${call.sql}`, call.params, 'all');
  console.log(`  plan of ${call.sql.replace(/\s+/g, ' ').slice(0, 70)}…\n    ${(rows as unknown[][]).map((row) => String(row[3])).join('\n    ')}`);
}

const cases = [listCase({ name, inputs: [null], run: (ctx) => openProduct(ctx), rounds: 5, targets: { p95Ms: 100, p95Ratio: 1.3 } })];
await recordListCases(store, 'product_dialog_year', cases);

describe('the product dialog on a year of history', () => {
  for (const c of cases) benchListCase(store, c);
});
