// Opening stock, timed: building the template, reading a filled template of 500 rows (all the
// rows it prepares), and importing those rows as a new shop's stock through the real program
// into a store that already lists 20,000 products (the import reads them all first). The import
// writes, so it runs on a store of its own rather than the kept bench store, whose recorded
// reads must still find what they found. Each case prints the median and the slowest of five
// warm runs beside its target.
import { afterAll, beforeAll, bench, describe } from 'vitest';

import { runPlan, type PlanStep } from '../../data';
import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';
import type { SessionUser } from '../../kit/store/session_user';
import { startFrameHost, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { productSeedSteps, seedStore, seedUser } from '../../test_support/seeds';
import { importOpeningStock } from './import_opening_stock';
import { readOpeningStockWorkbook, type OpeningStockCandidate } from './opening_stock_reader';
import { buildOpeningStockTemplate } from './opening_stock_template';

const STORE_PRODUCTS = 20_000;
const ROWS = 500;
const RUNS = 5;

let fh: FrameHost;
let ctx: TestContext;
let owner: SessionUser;
let filled: Blob;
let candidates: OpeningStockCandidate[];

/** The template with its 500 rows typed in: 100 medicines of 5 batches each. */
async function filledTemplate(): Promise<Blob> {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  await workbook.xlsx.load(await (await buildOpeningStockTemplate()).arrayBuffer());
  const sheet = workbook.getWorksheet('Opening stock')!;
  for (let i = 0; i < ROWS; i++) {
    const medicine = Math.floor(i / 5);
    sheet.getRow(2 + i).values = [`Medicine ${medicine} 500mg`, 'tablet', 'strip', 10, `B${i % 5}`, '03/2030', 1 + (i % 20), 150 + medicine, 120 + medicine];
  }
  return new Blob([await workbook.xlsx.writeBuffer()]);
}

beforeAll(async () => {
  fh = await startFrameHost();
  ctx = await seedStore();
  owner = await seedUser(ctx, { username: 'owner', role: 'owner', pin: '1111' });
  for (let start = 0; start < STORE_PRODUCTS; start += 2_000) {
    const steps: PlanStep[] = [];
    for (let i = start; i < start + 2_000; i++) {
      steps.push(...productSeedSteps(ctx, { name: `Stocked ${i}`, units: [{ name: 'tablet', factor: 1 }, { name: 'strip', factor: 10 }] }).steps);
    }
    await runPlan(ctx.driver, steps);
  }
  filled = await filledTemplate();
  candidates = await readOpeningStockWorkbook(filled);
  if (candidates.length !== ROWS) throw new Error(`the filled template read as ${candidates.length} rows`);
}, 600_000);

afterAll(async () => {
  await fh?.stop();
});

/** Times `run` alone (after `prepare`, untimed) over five runs after one warm-up run, and prints the figures. */
function timed<T>(name: string, targetMs: number, prepare: () => T, run: (prepared: T) => Promise<unknown>): void {
  let samples: number[] = [];
  bench(
    name,
    async () => {
      const prepared = prepare();
      const began = performance.now();
      await run(prepared);
      samples.push(performance.now() - began);
    },
    {
      time: 0,
      iterations: RUNS,
      warmupTime: 0,
      warmupIterations: 1,
      setup: () => {
        samples = [];
      },
      teardown: (_task, mode) => {
        if (mode !== 'run') return;
        const sorted = [...samples].sort((a, b) => a - b);
        const median = sorted[Math.floor(sorted.length / 2)];
        const max = sorted[sorted.length - 1];
        const met = max <= targetMs ? 'yes' : 'NO';
        console.log(`${name}: median ${median.toFixed(1)} ms, max ${max.toFixed(1)} ms over ${sorted.length} warm runs (target ${targetMs} ms, met: ${met})`);
      },
    },
  );
}

let importRun = 0;

describe('opening stock', () => {
  timed('buildOpeningStockTemplate', 1_000, () => null, () => buildOpeningStockTemplate());
  timed('readOpeningStockWorkbook(500 rows)', 1_000, () => filled, (file) => readOpeningStockWorkbook(file));
  // Each run is a new shop's first upload: 100 new medicines with 5 batches each.
  timed(
    'importOpeningStock(500 rows)',
    3_000,
    () => {
      importRun += 1;
      return candidates.map((row) => ({ ...row, productName: `${row.productName} run ${importRun}` }));
    },
    async (rows) => {
      const results = await importOpeningStock(ctx, owner, rows);
      if (results.some((result) => result.status !== 'ok')) throw new Error('a row of the bench import was refused');
    },
  );
});
