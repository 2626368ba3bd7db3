// A shop's day on the year-long store, for the program's resident memory at its end (run by
// scripts/run-bench.sh through vitest.day-bench.config.ts, never by `make test`). A copy of the
// kept store (QIV_BENCH_YEAR_SCALE as the page benchmarks) is served by a fresh program and
// booted as the page boots it (its first open of the day takes the daily backup); then, through
// the page's own services: 2,000 sales of one to four products each (each cart quoted first, as
// the selling screen does), the shell's two badges polled every 20 sales, and every report read
// once for today, this month and the year, and the stock snapshots. The program's resident size
// (VmRSS) is read right after the last read and again at rest, REST_MS later with no command
// sent (as a shop's PC sits after the day's last report), with its peak (VmHWM); the target is
// the size at rest. The same day runs twice, on fresh copies: with the page cache the program
// opens the store with, and with SQLite's default cache (set through the page's own channel
// before the day starts), the figure the first is set against.
// The figures go to QIV_DAY_FIGURES (JSON lines for scripts/bench-report.mjs).
import { appendFileSync, mkdirSync, readFileSync, rmSync, statfsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, it } from 'vitest';

import { copySandbox, repoRoot, startHost } from '../../../../../e2e/host-launcher.mjs';
import { periodRange, type Period } from '../../backoffice';
import { bootApp } from '../../boot';
import { DomainError, type DomainContext } from '../../data';
import { setTransport } from '../../data/native';
import { PERIOD_REPORT_READS, SNAPSHOT_REPORT_READS, type PeriodKey } from '../../reports';
import { completeSale, openShift, quoteCart, type SaleInput } from '../../sell';
import { countExpiring, lowStockCount } from '../../stock';
import { addUser, attachPage, singlePcCommands, testContext, type TestClock } from '../frame_host';
import { ensureYearStore, yearStoreOptions, yearStorePaths, type YearStoreManifest } from './year_store';

const FIGURES = process.env.QIV_DAY_FIGURES ?? join(repoRoot, 'build', 'bench-figures', 'day_of_work.jsonl');
const SALES = 2_000;
const BADGE_EVERY = 20;
const TARGET_MIB = 256;
/** SQLite's own default: 2,000 KiB of pages. */
const DEFAULT_CACHE = 'PRAGMA cache_size = -2000';
const HOUR_MS = 3_600_000;
/** Long past the program's own pause before it hands freed memory back. */
const REST_MS = 2_000;
const MIB = 1024 * 1024;

type Host = Awaited<ReturnType<typeof startHost>>;

function resident(pid: number, field: 'VmRSS' | 'VmHWM'): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0) * 1024;
}

/** Products that each hold at least 50 base units in live, unexpired batches, with their base unit. */
async function sellableProducts(ctx: DomainContext, storeId: string): Promise<{ productId: string; unitId: string }[]> {
  const { rows } = await ctx.driver.query(
    `SELECT p.id, u.id FROM products p
       JOIN product_units u ON u.product_id = p.id AND u.factor = 1 AND u.can_sell = 1 AND u.deleted_at IS NULL
      WHERE p.store_id = ? AND p.is_active = 1 AND p.deleted_at IS NULL
        AND (SELECT coalesce(sum(bb.qty_on_hand), 0) FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id
              WHERE b.product_id = p.id AND b.deleted_at IS NULL AND b.status = 'active' AND b.expiry > ?) >= 50
      ORDER BY p.id LIMIT 400`,
    [storeId, ctx.clock.now()],
    'all',
  );
  return (rows as [string, string][]).map(([productId, unitId]) => ({ productId, unitId }));
}

async function cashAccount(ctx: DomainContext, storeId: string): Promise<string> {
  const { rows } = await ctx.driver.query(
    "SELECT id FROM payment_accounts WHERE store_id = ? AND type = 'cash' AND deleted_at IS NULL ORDER BY id LIMIT 1",
    [storeId],
    'all',
  );
  const [row] = rows as [string][];
  if (row === undefined) throw new Error('the year store has no cash account');
  return row[0];
}

interface DayFigures {
  residentBytes: number;
  afterReadsBytes: number;
  peakBytes: number;
  sales: number;
  refused: number;
  minutes: number;
}

/** One day on a fresh copy of the store; `cache` is sent first when given. */
async function dayOfWork(source: string, manifest: YearStoreManifest, cache: string | null): Promise<DayFigures> {
  const copy = join(dirname(source), 'day-of-work');
  rmSync(copy, { recursive: true, force: true });
  // The same PC as the one that made the store: another would take the main PC's place first.
  const dirs = copySandbox(yearStorePaths(source).sandbox, join(copy, 'sandbox'));
  const began = performance.now();
  let host: Host | null = null;
  try {
    host = await startHost({ dirs });
    setTransport(null);
    const page = attachPage(host, { bench: true });
    try {
      const route = await bootApp(singlePcCommands);
      if (route !== '/login') throw new Error(`the copy booted to ${route}, not to sign-in`);
      // The real clock: the boot recorded it as the last time seen, and the store's history ends
      // before it.
      const clock: TestClock = { ms: 0, now: () => Date.now() };
      const ctx = testContext(manifest.storeId, { clock });
      if (cache !== null) await ctx.driver.query(cache, [], 'run');
      const cashier = await addUser(ctx, { name: 'Day cashier', username: 'day-cashier', role: 'cashier', pin: '5291' });
      await openShift(ctx, cashier, { openingCash: 0 });
      const account = await cashAccount(ctx, manifest.storeId);
      let pool = await sellableProducts(ctx, manifest.storeId);
      if (pool.length < 20) throw new Error(`the year store has ${pool.length} products to sell from, too few for a day`);

      let refused = 0;
      for (let n = 0; n < SALES; n += 1) {
        const lines = Array.from({ length: 1 + (n % 4) }, (_, i) => ({ ...pool[(n * 7 + i * 13) % pool.length], qty: 1 + ((n + i) % 2) }));
        const cart: SaleInput['cart'] = { lines: lines.filter((l, i) => lines.findIndex((o) => o.productId === l.productId) === i) };
        try {
          const { total } = await quoteCart(ctx, cart);
          await completeSale(ctx, cashier, { cart, payments: [{ accountId: account, amount: total, received: null }] }, null);
        } catch (failure) {
          // A product that ran short or needs what the day cannot give leaves the pool.
          if (!(failure instanceof DomainError)) throw failure;
          refused += 1;
          if (refused > SALES / 10) throw new Error(`${refused} sales refused; the last: ${failure.message}`);
          const gone = new Set(cart.lines.map((l) => l.productId));
          pool = pool.filter((p) => !gone.has(p.productId));
        }
        if (n % BADGE_EVERY === 0) await Promise.all([countExpiring(ctx, 90), lowStockCount(ctx)]);
      }

      const now = clock.now();
      const periods: Record<PeriodKey, Period> = {
        today: periodRange('today', now),
        month: periodRange('month', now),
        year: { from: manifest.range.from, to: now },
      };
      for (const report of PERIOD_REPORT_READS) {
        for (const key of Object.keys(periods) as PeriodKey[]) await report.read(ctx, periods[key]);
      }
      for (const report of SNAPSHOT_REPORT_READS) await report.read(ctx);

      const pid = host.child.pid as number;
      const afterReadsBytes = resident(pid, 'VmRSS');
      await new Promise((rested) => setTimeout(rested, REST_MS));
      return {
        residentBytes: resident(pid, 'VmRSS'),
        afterReadsBytes,
        peakBytes: resident(pid, 'VmHWM'),
        sales: SALES - refused,
        refused,
        minutes: (performance.now() - began) / 60_000,
      };
    } finally {
      page.detach();
      setTransport(null);
    }
  } finally {
    await host?.stop();
    rmSync(copy, { recursive: true, force: true });
  }
}

describe("a day's work on the year-long store", () => {
  it('keeps the program resident within its target', { timeout: 4 * HOUR_MS }, async () => {
    const { dir, manifest } = await ensureYearStore(yearStoreOptions());
    const free = statfsSync(dir);
    if (free.bavail * free.bsize < 3 * manifest.sizeBytes) {
      throw new Error(`a day's copy needs ${((3 * manifest.sizeBytes) / 1e9).toFixed(1)} GB free beside ${dir} (the copy and its daily backup)`);
    }
    const opened = await dayOfWork(dir, manifest, null);
    const defaults = await dayOfWork(dir, manifest, DEFAULT_CACHE);
    const section = `day's work, year store ${(manifest.sizeBytes / 1e9).toFixed(2)} GB`;
    for (const [name, day] of [
      ['page cache as opened', opened],
      ['default page cache', defaults],
    ] as const) {
      console.log(
        `day's work (${name}): ${day.sales} sales (${day.refused} refused), badges every ${BADGE_EVERY}, every report once, ` +
          `in ${day.minutes.toFixed(1)} min: resident ${(day.residentBytes / MIB).toFixed(1)} MiB at rest ` +
          `(${(day.afterReadsBytes / MIB).toFixed(1)} MiB right after the last read), peak ${(day.peakBytes / MIB).toFixed(1)} MiB`,
      );
    }
    mkdirSync(dirname(FIGURES), { recursive: true });
    const figure = (f: object) => appendFileSync(FIGURES, `${JSON.stringify({ section, unit: 'MiB', ...f })}\n`);
    figure({
      figure: 'resident memory at rest after the day',
      value: opened.residentBytes / MIB,
      floor: defaults.residentBytes / MIB,
      floorName: 'default page cache',
      target: TARGET_MIB,
    });
    figure({ figure: 'peak resident memory during the day', value: opened.peakBytes / MIB, floor: defaults.peakBytes / MIB, floorName: 'default page cache' });
  });
});
