// The stock reads the shell's badges and the stock screens make most, on a large store (the
// bench store: 20,000 products, 60,000 batches, 600,000 movements), each through db_query over
// the serve host against the replay of its statements.
import { describe } from 'vitest';

import { openBenchStore } from '../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../test_support/bench_store/page_bench';
import { countExpiring, expiryReport, lowStockCount, movementHistory } from './index';

const store = await openBenchStore();

const cases: PageCase[] = [
  { name: 'countExpiring(90)', run: (ctx) => countExpiring(ctx, 90), targets: { p95Ms: 20, channelRatio: 1.3 } },
  { name: 'lowStockCount', run: (ctx) => lowStockCount(ctx), targets: { p95Ms: 20, channelRatio: 1.3 } },
  { name: 'expiryReport(90)', run: (ctx) => expiryReport(ctx, { withinDays: 90 }), targets: { channelRatio: 1.3 } },
  {
    name: 'movementHistory(50)',
    // The product with the most movements: the read that has the most to skip.
    run: (ctx) => movementHistory(ctx, store.facts.busiestProductId, 50),
    targets: { p95Ms: 10, channelRatio: 1.3 },
  },
];

await recordCases(store, 'stock_reads', cases);

describe('stock reads through db_query', () => {
  for (const c of cases) benchCase(store, c);
});
