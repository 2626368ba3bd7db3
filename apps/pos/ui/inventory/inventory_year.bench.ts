// The inventory screens on the year-long store (6,000 products, a year of batches, sales and
// movements), through db_query over the serve host: the list's first page, a typo-retry search,
// the "out" and "low" counts and the expiry report, five warm runs each, with the db_query
// calls each one sends.
import { bench, describe, inject } from 'vitest';

import { countInventory, expiryReport, listInventory } from '../stock';
import { attachPage, testClock, testContext } from '../test_support/frame_host';
import { readYearManifest } from '../test_support/bench_store/year_store';
import type { DomainContext } from '../data';
import { firstPage, PAGE, typoWord } from './inventory_bench_cases';

const address = inject('benchYearHost');
attachPage(address, { bench: true });
const manifest = readYearManifest(address.dir);
if (manifest === null) throw new Error(`no year store in ${address.dir}`);
const context = () => testContext(manifest.storeId, { clock: testClock(manifest.options.now), wrap: {} });
const plain = testContext(manifest.storeId, { clock: testClock(manifest.options.now) });
const typo = await typoWord(context());

const cases: { name: string; run: (ctx: DomainContext) => Promise<unknown> }[] = [
  { name: 'year store: inventory first page (target 200 ms)', run: firstPage() },
  {
    name: `year store: typo-retry search "${typo}" (target 300 ms)`,
    run: (ctx) => Promise.all([listInventory(ctx, { search: typo, ...PAGE }), countInventory(ctx, { search: typo })]),
  },
  { name: 'year store: countInventory(out) (target 300 ms)', run: (ctx) => countInventory(ctx, { stockFilter: 'out' }) },
  { name: 'year store: countInventory(low) (target 300 ms)', run: (ctx) => countInventory(ctx, { stockFilter: 'low' }) },
  { name: 'year store: expiryReport(180) (target 300 ms)', run: (ctx) => expiryReport(ctx, { withinDays: 180 }) },
];

for (const c of cases) {
  const counted = context();
  await c.run(counted);
  console.log(`${c.name}: ${counted.driver.calls.length} db_query calls`);
}

describe('the inventory screens on the year-long store', () => {
  for (const c of cases) bench(c.name, () => c.run(plain).then(() => undefined), { time: 0, iterations: 5, warmupIterations: 2 });
});
