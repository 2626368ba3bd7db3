// Opening the product dialog on the bench store: the product, its batches and its newest 50
// movements (read together, as the dialog does), the form's lists, and the store's strengths
// (read after the form shows), each through db_query over the serve host against the replay of
// its statements. The product is the store's one with the most batches.
import { describe } from 'vitest';

import { readDefaultTaxBps } from '../../kit/store/store_settings';
import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { rowsOf } from '../../test_support/frame_host';
import { productBatches } from '../batch_reads';
import { movementHistory } from '../movement_history';
import { listStrengths, productDetail } from '../products/product_detail';
import { listCategories, listManufacturers } from '../products/reference_lists';

const store = await openBenchStore();
const [[productId, batchCount]] = (await rowsOf(
  store.context(),
  'SELECT product_id, count(*) FROM batches WHERE store_id = ? AND deleted_at IS NULL GROUP BY product_id ORDER BY count(*) DESC LIMIT 1',
  [store.storeId],
)) as [string, number][];

const cases: PageCase[] = [
  {
    name: `product dialog: detail, batches, movements (${batchCount} batches)`,
    run: (ctx) => Promise.all([productDetail(ctx, productId), productBatches(ctx, productId), movementHistory(ctx, productId, 50)]),
    targets: { p95Ms: 100, channelRatio: 1.3 },
  },
  {
    name: 'product dialog: form lists',
    run: (ctx) => Promise.all([listManufacturers(ctx), listCategories(ctx), readDefaultTaxBps(ctx)]),
    targets: { p95Ms: 100, channelRatio: 1.3 },
  },
  // Every product's strength: read on its own after the form shows.
  { name: 'product dialog: store strengths', run: (ctx) => listStrengths(ctx), targets: { channelRatio: 1.3 } },
];

await recordCases(store, 'product_dialog_reads', cases);

describe('product dialog reads through db_query', () => {
  for (const c of cases) benchCase(store, c);
});
