// The inventory screens on the bench store (20,000 products, 60,000 batches, 600,000
// movements), each through db_query over the serve host against the replay of its statements:
// the list's first page as the page loads it (rows, count and the three tab counts), a search
// that only its typo matches find, the "out" and "low" counts, the expiry screen's report, and
// the export of every product (count, rows, workbook and save_file).
import { describe } from 'vitest';

import { exportWorkbook } from '../backoffice';
import { translate } from '../i18n/i18n';
import { countInventory, expiryReport, listInventory } from '../stock';
import { firstPage, PAGE, typoWord } from './inventory_bench_cases';
import { openBenchStore } from '../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../test_support/bench_store/page_bench';
import { inventoryColumns } from './list/inventory_columns';
import { exportInventory } from './list/inventory_export';

const store = await openBenchStore();

const typo = await typoWord(store.context());
const cases: PageCase[] = [
  { name: 'inventory first page', run: firstPage(), targets: { p95Ms: 200, p95Ratio: 1.3 } },
  {
    name: `inventory typo-retry search "${typo}"`,
    run: (ctx) => Promise.all([listInventory(ctx, { search: typo, ...PAGE }), countInventory(ctx, { search: typo })]),
    targets: { p95Ms: 300, p95Ratio: 1.3 },
  },
  { name: 'countInventory(out)', run: (ctx) => countInventory(ctx, { stockFilter: 'out' }), targets: { p95Ms: 300, p95Ratio: 1.3 } },
  { name: 'countInventory(low)', run: (ctx) => countInventory(ctx, { stockFilter: 'low' }), targets: { p95Ms: 300, p95Ratio: 1.3 } },
  { name: 'expiryReport(180)', run: (ctx) => expiryReport(ctx, { withinDays: 180 }), targets: { p95Ms: 300, p95Ratio: 1.3 } },
  {
    name: 'exportInventory(20,000) to a workbook',
    run: async (ctx) => exportWorkbook('Inventory', 'Inventory', inventoryColumns(translate), await exportInventory(ctx)),
    targets: { p95Ms: 3_000 },
  },
];

await recordCases(store, 'inventory', cases);

describe('the inventory screens through db_query', () => {
  for (const c of cases) benchCase(store, c);
});
