// The tax page's reads on the year-long store (about 150,000 submissions, 6,000 products, 600,000
// sale lines), its clock on the year's last evening, through db_query over the serve host against
// the same statements replayed raw: the counts and the lists the page polls, the products without
// a PCT code with 1,000 products' codes cleared for the run (and put back after it), and what a
// page with the banner and the Tax tab asks every 30 s. Printed first: the polled statements'
// plans, which must find the queue through its status index. The ranking of the products
// without a code must answer as its plain form does, each product's look-ups inlined.
import { deepStrictEqual } from 'node:assert/strict';

import { afterAll, describe } from 'vitest';

import { createQueryBuilder, nativeCommands, sqlStep, type DomainContext, type NativeDriver, type PlanStep } from '../data';
import { openYearBenchStore } from '../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../test_support/bench_store/page_bench';
import { rowsOf, runSteps, testContext } from '../test_support/frame_host';
import { explainStatements, scannedTables, sentStatements } from '../test_support/query_plans';
import { countFiscalSubmissions, listFiscalSubmissions } from './fiscal_queue';
import { listProductsMissingPct } from './missing_pct';

const CLEARED = 1_000;

const store = await openYearBenchStore();
const setup = store.context();

const cleared = (await rowsOf(
  setup,
  "SELECT id, pct_code FROM products WHERE store_id = ? AND deleted_at IS NULL AND pct_code <> '' ORDER BY id LIMIT ?",
  [store.storeId, CLEARED],
)) as [string, string][];
await runSteps(
  setup,
  cleared.map(([id]) => sqlStep("UPDATE products SET pct_code = '' WHERE id = ?", [id], 1)),
);
afterAll(async () => {
  const steps: PlanStep[] = cleared.map(([id, code]) => sqlStep('UPDATE products SET pct_code = ? WHERE id = ?', [code, id], 1));
  await runSteps(store.context(), steps);
});

const watched = testContext(store.storeId, { wrap: {}, clock: { ms: setup.clock.now(), now() { return this.ms; } } });
await countFiscalSubmissions(watched);
for (const status of ['rejected', 'needs_check', 'queued'] as const) await listFiscalSubmissions(watched, { status });
await listFiscalSubmissions(watched, { status: 'accepted', limit: 1 });
for (const explained of await explainStatements(setup.driver, sentStatements(watched.driver))) {
  console.log(`plan of ${explained.sql.replace(/\s+/g, ' ').slice(0, 90)}…\n    ${explained.plan.split('\n').join('\n    ')}`);
  if (scannedTables(explained).includes('fiscal_submissions') || !explained.plan.includes('fiscal_submissions_status_idx')) {
    throw new Error(`a polled read walks the queue: ${explained.sql}\n${explained.plan}`);
  }
}

/** The ranking with each product's look-ups inlined wherever its ordering names them, the planner choosing their indexes. */
function inlinedRanking(sql: string): string {
  return sql
    .replace(/ INDEXED BY \w+/g, '')
    .replace('WITH activity AS MATERIALIZED (', 'SELECT id, name, strength, last_sold_at FROM (')
    .replace(')\nSELECT id, name, strength, last_sold_at FROM activity\n', ') AS activity\n');
}
let inlined = 0;
const plainDriver: NativeDriver = {
  ...setup.driver,
  query(sql, params, method) {
    const plain = inlinedRanking(sql);
    if (plain !== sql) inlined += 1;
    return setup.driver.query(plain, params, method);
  },
};
const plain: DomainContext = { ...setup, driver: plainDriver, db: createQueryBuilder(plainDriver) };
const ranked = await listProductsMissingPct(setup);
deepStrictEqual(ranked, await listProductsMissingPct(plain), 'listProductsMissingPct: the shaped and the plain rankings differ');
if (inlined !== 1) throw new Error(`listProductsMissingPct: the plain form was sent ${inlined} times, not once`);
console.log(`listProductsMissingPct: the same ${ranked.length} products, shaped and plain`);

const cases: PageCase[] = [
  { name: 'countFiscalSubmissions, year store', run: (ctx) => countFiscalSubmissions(ctx), targets: { p95Ms: 50, channelRatio: 1.3 } },
  ...(['rejected', 'needs_check', 'queued'] as const).map(
    (status): PageCase => ({
      name: `listFiscalSubmissions(${status}), year store`,
      run: (ctx) => listFiscalSubmissions(ctx, { status }),
      targets: { p95Ms: 10, channelRatio: 1.3 },
    }),
  ),
  {
    name: 'listFiscalSubmissions(accepted, 1), year store',
    run: (ctx) => listFiscalSubmissions(ctx, { status: 'accepted', limit: 1 }),
    targets: { p95Ms: 10, channelRatio: 1.3 },
  },
  {
    name: `listProductsMissingPct, year store (${cleared.length} without a code)`,
    run: (ctx) => listProductsMissingPct(ctx),
    targets: { p95Ms: 300 },
  },
  {
    // Three count polls (the banner, the connection card, the status card) and two connection polls.
    name: 'the 30 s polls of the banner and the Tax tab, year store',
    run: (ctx) =>
      Promise.all([
        countFiscalSubmissions(ctx),
        countFiscalSubmissions(ctx),
        countFiscalSubmissions(ctx),
        nativeCommands.fiscalConnection().catch(() => null),
        nativeCommands.fiscalConnection().catch(() => null),
      ]),
    targets: {},
  },
];

await recordCases(store, 'fiscal_reads', cases);

describe('the tax page reads on the year-long store', () => {
  for (const c of cases) benchCase(store, c);
});
