// The page's selling work on counters (run by scripts/run-bench.sh through
// vitest.counter-bench.config.ts, never by `make test`). A copy of the catalogue bench store is
// served by a main PC (the bench-catalogue program); four counters, each a program in a sandbox
// of its own (its own machine facts, so a PC of its own to the main PC), are paired with it
// through the real commands. The page's own domain code then runs in this process with a
// driver per program (host_driver.ts), as each PC's page would:
//   - the floor of a call: db_query of "SELECT 1" through the counter and on the main PC;
//   - product search: searchSellable(12) over the committed list of texts cashiers type, round
//     after round, through one counter, and the same runs on the main PC as the floor;
//   - a 20-line sale: completeSale through one counter, and the same on the main PC (each cart
//     quoted first, untimed, so that the payment matches the stock the sale will take), with its
//     plan's part (db_batch to its answer) apart;
//   - four counters at once, each quoting and completing a fixed count of sales: any sale not
//     answered within STALL_MS counts as stalled (no deadlock means none), every refused plan is
//     counted (a GUARD_FAILED on the invoice sequence is numbering, which must never happen),
//     and the main PC must then hold each sale once with an invoice number of its own.
// The kept store is never written: the copy goes when the run ends. When the folder holds no
// finished catalogue store, one is made there first. QIV_BENCH_COUNTER_SCALE below 1 runs fewer
// searches and sales; the table goes to QIV_COUNTER_BENCH_REPORT as well as to the output.
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it } from 'vitest';

import { copySandbox, makeSandbox, repoRoot, startHost, type Host } from '../../../../../e2e/host-launcher.mjs';
import { startCounterHost, type CounterHost, type MainHost } from '../../../../../e2e/support/lan_hosts.mjs';
import { commandFailureOf, createQueryBuilder, GuardFailedError, type DomainContext, type NativeDriver } from '../../data';
import { setTransport } from '../../data/native';
import type { SessionUser } from '../../kit/store/session_user';
import { registerDevice } from '../../devices';
import { completeSale, openShift, quoteCart, searchSellable, type SaleInput } from '../../sell';
import { attachPage, addUser, rowsOf, type AttachedPage, type TestClock } from '../frame_host';
import { hostContext } from '../host_driver';
import { wrapDriver, type WrappedDriver } from '../wrap_driver';
import { makeStore } from './bench_store';
import {
  BENCH_CATALOGUE_STORE,
  benchCatalogueExecutable,
  benchCatalogueStoreDir,
  benchStorePaths,
  readMadeStore,
  type CatalogueStoreFacts,
} from './bench_store_options';
import { generateCatalogueBenchStore } from './generation';
import { percentile } from './page_bench';

const EXECUTABLE = benchCatalogueExecutable();
const SOURCE = benchCatalogueStoreDir();
const REPORT = process.env.QIV_COUNTER_BENCH_REPORT ?? join(repoRoot, 'build', 'bench-data', 'counter-bench.txt');
/** The target figures as JSON lines for the run's closing table (scripts/bench-report.mjs), when named. */
const FIGURES = process.env.QIV_COUNTER_BENCH_FIGURES;
const scale = Number(process.env.QIV_BENCH_COUNTER_SCALE ?? '1');
if (!(scale > 0 && scale <= 1)) throw new Error(`QIV_BENCH_COUNTER_SCALE must be above 0 and at most 1, not ${scale}`);

const SEARCH_ROUNDS = scale < 1 ? 1 : 3;
const SALES = Math.max(10, Math.round(50 * scale));
const COUNTERS = 4;
const SALES_EACH = Math.max(10, Math.round(50 * scale));
const CART_LINES = 20;
const STALL_MS = 30_000;
const TARGETS = { searchP95Ms: 60, saleP95Ms: 120, salesPerSecond: 20 };

/** The PCs' real clock: counters and their main PC agree on it, and the store's history ends before it. */
const realClock: TestClock = { ms: 0, now: () => Date.now() };

// ---- the table, in the neighbouring sections' form

const lines: string[] = [];
const say = (line: string) => {
  lines.push(line);
  console.log(line);
};
interface Figures {
  n: number;
  p50: number;
  p95: number;
  max: number;
}
function figures(samples: number[]): Figures {
  const s = [...samples].sort((a, b) => a - b);
  return { n: s.length, p50: percentile(s, 0.5), p95: percentile(s, 0.95), max: s[s.length - 1] };
}
const ms = (v: number) => v.toFixed(1).padStart(7);
const header = () => say(`${'case'.padEnd(40)} ${'runs'.padStart(5)} ${'p50'.padStart(7)} ${'p95'.padStart(7)} ${'max'.padStart(7)}  ${'p95 target'.padStart(14)}  met`);
function row(label: string, f: Figures, target?: { text: string; met: boolean }) {
  const met = target === undefined ? '   -' : target.met ? ' yes' : '  NO';
  say(`${label.padEnd(40)} ${String(f.n).padStart(5)} ${ms(f.p50)} ${ms(f.p95)} ${ms(f.max)}  ${(target?.text ?? '').padStart(14)} ${met}`);
}

interface TargetFigure {
  figure: string;
  value: number;
  unit: string;
  floor?: number;
  floorName?: string;
  target: number;
  on?: 'value' | 'ratio';
}
const targetFigure = (f: TargetFigure) => {
  if (FIGURES !== undefined) appendFileSync(FIGURES, `${JSON.stringify({ section: 'counter programs', ...f })}\n`);
};

// ---- the store and the PCs

/** The catalogue bench store in SOURCE, made there first when it holds none. */
async function ensureCatalogueStore(): Promise<void> {
  if (readMadeStore<CatalogueStoreFacts>(SOURCE, BENCH_CATALOGUE_STORE) !== null) return;
  const paths = benchStorePaths(SOURCE);
  // Only a folder a bench made is emptied, never one named by mistake.
  if (existsSync(SOURCE) && readdirSync(SOURCE).length > 0 && !existsSync(paths.sandbox)) throw new Error(`${SOURCE} holds no bench store; not emptying it`);
  rmSync(SOURCE, { recursive: true, force: true });
  mkdirSync(paths.recorded, { recursive: true });
  const host = await startHost({ dirs: makeSandbox(paths.sandbox), executable: EXECUTABLE });
  const page = attachPage(host);
  setTransport(null);
  try {
    await makeStore(SOURCE, BENCH_CATALOGUE_STORE, generateCatalogueBenchStore);
  } finally {
    page.detach();
    setTransport(null);
    await host.stop();
  }
}

interface Till {
  label: string;
  ctx: DomainContext & { driver: WrappedDriver };
  cashier: SessionUser;
  /** Milliseconds spent waiting for db_batch answers, summed since the last reset. */
  planMs: { total: number };
}

/** The driver with the time its plans take summed into `planMs`. */
function timingPlans(driver: NativeDriver, planMs: { total: number }): NativeDriver {
  return {
    query: (sql, params, method) => driver.query(sql, params, method),
    async batch(steps) {
      const began = performance.now();
      try {
        return await driver.batch(steps);
      } finally {
        planMs.total += performance.now() - began;
      }
    },
  };
}

interface Shop {
  root: string;
  main: Host;
  page: AttachedPage;
  storeId: string;
  counters: CounterHost[];
  close(): Promise<void>;
}

async function lanStatus(host: Host) {
  return host.invoke<{ mode: string; connected?: boolean; listening?: boolean; port?: number; deviceId?: string; error?: string | null }>('lan_status');
}

/** Serves a copy of the store as a main PC and pairs the counters with it. */
async function openShop(): Promise<Shop> {
  const root = mkdtempSync(join(tmpdir(), 'qiv-counter-bench-'));
  // The database, the machine key that opens it and the facts of the PC that made it; the rest
  // (sockets, settings) is the run's own.
  const dirs = copySandbox(join(SOURCE, 'sandbox'), join(root, 'main'));
  const main = await startHost({ executable: EXECUTABLE, dirs });
  const shop: Shop = {
    root,
    main,
    page: attachPage(main),
    storeId: '',
    counters: [],
    async close() {
      await Promise.all(shop.counters.map((c) => c.close()));
      shop.page.detach();
      setTransport(null);
      await main.stop();
      rmSync(root, { recursive: true, force: true });
    },
  };
  // The page transport (the hasher of the users made below) goes to the main PC.
  setTransport(null);
  try {
    const started = await main.invoke<{ status: string; storeId: string }>('startup');
    if (started.status !== 'ready') throw new Error(`the copied store did not open: ${JSON.stringify(started)}`);
    shop.storeId = started.storeId;
    const status = await lanStatus(main);
    if (status.mode !== 'main' || !status.listening || !status.port) throw new Error(`the main PC's hub does not serve: ${JSON.stringify(status)}`);
    const mainHost = { host: main, storeId: started.storeId, lanPort: status.port, address: `127.0.0.1:${status.port}` } as MainHost;
    for (let i = 1; i <= COUNTERS; i += 1) {
      shop.counters.push(await startCounterHost(mainHost, { deviceName: `Till ${i}`, hostOptions: { executable: EXECUTABLE } }));
    }
    return shop;
  } catch (failure) {
    await shop.close();
    throw failure;
  }
}

/** The counter's device id once its link is up. */
async function connectedDevice(counter: CounterHost): Promise<string> {
  const deadline = Date.now() + 60_000;
  for (;;) {
    const status = await lanStatus(counter.host);
    if (status.mode === 'counter' && status.connected === true && status.deviceId) return status.deviceId;
    if (Date.now() > deadline) throw new Error(`${counter.deviceName} never connected: ${JSON.stringify(status)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** A cashier of its own for each PC, its shift opened on that PC through the PC's own driver. */
async function openTills(shop: Shop): Promise<{ main: Till; counters: Till[] }> {
  const onMain = hostContext(shop.main, shop.storeId, { clock: realClock });
  // The main PC's own row, as its page's boot registers it.
  const info = await shop.main.invoke<{ machineId: string; version: string }>('app_info');
  const mainDevice = await registerDevice(onMain, { kind: 'main', machineId: info.machineId, appVersion: info.version });
  const till = async (label: string, host: Host, deviceId: string, n: number): Promise<Till> => {
    const cashier = await addUser(onMain, { name: `Bench cashier ${n}`, username: `bench-cashier-${n}`, role: 'cashier', pin: String(4100 + n) });
    const plain = hostContext(host, shop.storeId, { clock: realClock, deviceId });
    const planMs = { total: 0 };
    const ctx = Object.assign(plain, { driver: wrapDriver(timingPlans(plain.driver, planMs)) });
    ctx.db = createQueryBuilder(ctx.driver);
    await openShift(ctx, cashier, { openingCash: 0 });
    return { label, ctx, cashier, planMs };
  };
  const main = await till('main PC', shop.main, mainDevice.id, 0);
  const counters = [];
  for (const [i, counter] of shop.counters.entries()) counters.push(await till(counter.deviceName, counter.host, await connectedDevice(counter), i + 1));
  return { main, counters };
}

// ---- carts

/** Products sold by a base unit with stock for many strips, no prescription or controlled prompt. */
async function productPool(ctx: DomainContext, storeId: string, wanted: number, leastStock: number): Promise<{ productId: string; unitId: string }[]> {
  const found = await rowsOf(
    ctx,
    `SELECT p.id, min(u.id) FROM products p
       JOIN product_units u ON u.product_id = p.id AND u.factor = 1 AND u.can_sell = 1 AND u.deleted_at IS NULL
      WHERE p.store_id = ? AND p.is_active = 1 AND p.deleted_at IS NULL AND p.rx_required = 0 AND p.controlled = 0
        AND (SELECT coalesce(sum(bb.qty_on_hand), 0) FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id
              WHERE b.product_id = p.id AND b.status = 'active' AND b.deleted_at IS NULL AND b.expiry > ?) >= ?
      GROUP BY p.id ORDER BY p.id LIMIT ?`,
    [storeId, Date.now() + 90 * 86_400_000, leastStock, wanted],
  );
  return found.map(([productId, unitId]) => ({ productId: String(productId), unitId: String(unitId) }));
}

/** Hands out carts of CART_LINES products, going round the pool so that none runs short. */
function cartDealer(pool: { productId: string; unitId: string }[]) {
  let next = 0;
  return (): SaleInput['cart'] => {
    if (next + CART_LINES > pool.length) next = 0;
    next += CART_LINES;
    return { lines: pool.slice(next - CART_LINES, next).map((p) => ({ ...p, qty: 1 })) };
  };
}

/** The sale of a cart paid in cash to the rupee, quoted now through the till's own PC. */
async function saleOf(till: Till, cart: SaleInput['cart'], cashAccount: string): Promise<SaleInput> {
  const { total } = await quoteCart(till.ctx, cart);
  return { cart, payments: [{ accountId: cashAccount, amount: total, received: null }] };
}

// ---- the cases

async function timed(run: () => Promise<unknown>): Promise<number> {
  const began = performance.now();
  await run();
  return performance.now() - began;
}

/** The floor of any call: one db_query that reads nothing, through the PC's driver. */
async function callFloor(where: Till): Promise<Figures> {
  const samples = [];
  for (let i = 0; i < 110; i += 1) {
    const ms_ = await timed(() => where.ctx.driver.query('SELECT 1', [], 'get'));
    if (i >= 10) samples.push(ms_);
  }
  where.ctx.driver.clear();
  return figures(samples);
}

/** Figures of the runs, and the reads one run sent on average. */
async function searchCase(where: Till, texts: string[]): Promise<Figures & { reads: number }> {
  for (const text of texts) await searchSellable(where.ctx, text, 12);
  where.ctx.driver.clear();
  const samples = [];
  for (let round = 0; round < SEARCH_ROUNDS; round += 1) {
    for (const text of texts) samples.push(await timed(() => searchSellable(where.ctx, text, 12)));
  }
  const reads = where.ctx.driver.counts.query / samples.length;
  where.ctx.driver.clear();
  return { ...figures(samples), reads };
}

/** The sale's figures, its plan's alone (db_batch to its answer), and the reads a sale sent. */
async function saleCase(where: Till, deal: () => SaleInput['cart'], cashAccount: string): Promise<{ sale: Figures; plan: Figures; reads: number }> {
  const samples = [];
  const plans = [];
  let reads = 0;
  for (let i = 0; i < SALES + 2; i += 1) {
    const sale = await saleOf(where, deal(), cashAccount);
    where.ctx.driver.clear();
    where.planMs.total = 0;
    const ms_ = await timed(() => completeSale(where.ctx, where.cashier, sale, null));
    // The first two warm the PC's link and statements.
    if (i >= 2) {
      samples.push(ms_);
      plans.push(where.planMs.total);
      reads += where.ctx.driver.counts.query;
    }
    where.ctx.driver.clear();
  }
  return { sale: figures(samples), plan: figures(plans), reads: reads / samples.length };
}

interface RushResult {
  sold: number;
  numberingRefusals: number;
  otherGuardRefusals: number;
  otherFailures: string[];
  stalled: number;
  seconds: number;
  saleMs: number[];
}

const STALLED = Symbol('stalled');

/** A failure as the command answered it: the query builder's own error names the query only. */
function failureText(failure: unknown): string {
  const error = commandFailureOf(failure);
  const code = typeof error === 'object' && error !== null && 'code' in error ? `${String(error.code)}: ` : '';
  const text = `${code}${error instanceof Error ? error.message : JSON.stringify(error)}`;
  return error === failure ? text : `${text}\n  in ${failure instanceof Error ? failure.message.split('\n')[0] : ''}`;
}

/** Every counter quotes and completes SALES_EACH sales at once with the others. */
async function rush(tills: Till[], deal: () => SaleInput['cart'], cashAccount: string): Promise<RushResult> {
  const result: RushResult = { sold: 0, numberingRefusals: 0, otherGuardRefusals: 0, otherFailures: [], stalled: 0, seconds: 0, saleMs: [] };
  const sellAll = async (till: Till) => {
    for (let i = 0; i < SALES_EACH; i += 1) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const stall = new Promise<typeof STALLED>((resolve) => {
        timer = setTimeout(() => resolve(STALLED), STALL_MS);
      });
      const began = performance.now();
      const attempt = saleOf(till, deal(), cashAccount).then((sale) => completeSale(till.ctx, till.cashier, sale, null));
      try {
        const outcome = await Promise.race([attempt, stall]);
        if (outcome === STALLED) {
          result.stalled += 1;
          attempt.catch(() => {});
          return;
        }
        result.sold += 1;
        result.saleMs.push(performance.now() - began);
      } catch (failure) {
        if (failure instanceof GuardFailedError) {
          const plan = [...till.ctx.driver.calls].reverse().find((c) => c.kind === 'batch');
          const step = plan?.kind === 'batch' ? plan.steps[failure.stepIndex] : undefined;
          if (step !== undefined && /^\s*update\s+"?sequences"?/i.test(step.sql)) result.numberingRefusals += 1;
          else result.otherGuardRefusals += 1;
        } else {
          result.otherFailures.push(`${till.label}: ${failureText(failure)}`);
        }
      } finally {
        clearTimeout(timer);
        till.ctx.driver.clear();
      }
    }
  };
  const began = performance.now();
  await Promise.all(tills.map(sellAll));
  result.seconds = (performance.now() - began) / 1000;
  return result;
}

const loadNow = () => loadavg()[0].toFixed(1);

async function measure(): Promise<void> {
  const loadAtStart = loadNow();
  await ensureCatalogueStore();
  const shop = await openShop();
  try {
    const tills = await openTills(shop);
    const { main } = tills;
    const [first] = tills.counters;
    const [[cashAccount]] = await rowsOf(
      main.ctx,
      "SELECT id FROM payment_accounts WHERE store_id = ? AND type = 'cash' AND deleted_at IS NULL ORDER BY id LIMIT 1",
      [shop.storeId],
    );
    const totalSales = 2 * (SALES + 2) + COUNTERS * SALES_EACH;
    const pool = await productPool(main.ctx, shop.storeId, 1_000, 30);
    if (pool.length < 4 * CART_LINES) throw new Error(`only ${pool.length} products to sell on the catalogue bench store`);
    const usesEach = Math.ceil((totalSales * CART_LINES) / pool.length);
    if (usesEach > 30) throw new Error(`${pool.length} products cannot serve ${totalSales} sales of ${CART_LINES} strips`);
    const deal = cartDealer(pool);
    // From here on every call goes through a PC's own driver: one through the page transport is a fault.
    shop.page.detach();
    setTransport(async (command) => {
      throw new Error(`${command} went through the page transport instead of a PC's driver`);
    });

    const { queries } = JSON.parse(readFileSync(join(repoRoot, 'catalog', 'bench', 'search_queries.json'), 'utf8')) as { queries: { text: string }[] };
    const texts = queries.map((q) => q.text);
    say(`== counter: the page's selling work through counter programs (main PC on a copy of the catalogue bench store; ${COUNTERS} counters, each a PC of its own)`);
    header();
    const floorCounter = await callFloor(first);
    const floorMain = await callFloor(main);
    row(`db_query "SELECT 1" via ${first.label}`, floorCounter);
    row('db_query "SELECT 1" on the main PC', floorMain);
    const searchCounter = await searchCase(first, texts);
    const searchMain = await searchCase(main, texts);
    const ratio = (a: Figures, b: Figures) => `${(a.p95 / b.p95).toFixed(2)}x the main PC`;
    row(`searchSellable(12) via ${first.label}`, searchCounter, { text: `${TARGETS.searchP95Ms} ms`, met: searchCounter.p95 <= TARGETS.searchP95Ms });
    row('searchSellable(12) on the main PC', searchMain);
    say(`  search through the counter: p95 ${ratio(searchCounter, searchMain)} (${texts.length} texts x ${SEARCH_ROUNDS} rounds each, ${searchCounter.reads.toFixed(1)} reads a search)`);
    const saleCounter = await saleCase(first, deal, String(cashAccount));
    const saleMain = await saleCase(main, deal, String(cashAccount));
    row(`completeSale(${CART_LINES}) via ${first.label}`, saleCounter.sale, { text: `${TARGETS.saleP95Ms} ms`, met: saleCounter.sale.p95 <= TARGETS.saleP95Ms });
    row(`completeSale(${CART_LINES}) on the main PC`, saleMain.sale);
    row(`  of it, the plan (db_batch) via ${first.label}`, saleCounter.plan);
    row('  of it, the plan (db_batch) on the main PC', saleMain.plan);
    say(`  sale through the counter: p95 ${ratio(saleCounter.sale, saleMain.sale)} (each cart quoted first, untimed; ${saleCounter.reads.toFixed(1)} reads and one plan a sale)`);
    const onMain = { unit: 'ms', floorName: 'on the main PC' };
    targetFigure({ figure: 'searchSellable(12) through a counter, p95', value: searchCounter.p95, ...onMain, floor: searchMain.p95, target: TARGETS.searchP95Ms });
    targetFigure({ figure: 'searchSellable(12) through a counter beside the main PC, p95', value: searchCounter.p95, ...onMain, floor: searchMain.p95, target: 1.2, on: 'ratio' });
    targetFigure({ figure: `completeSale(${CART_LINES}) through a counter, p95`, value: saleCounter.sale.p95, ...onMain, floor: saleMain.sale.p95, target: TARGETS.saleP95Ms });
    targetFigure({ figure: `completeSale(${CART_LINES}) through a counter beside the main PC, p95`, value: saleCounter.sale.p95, ...onMain, floor: saleMain.sale.p95, target: 1.2, on: 'ratio' });

    const before = Number((await rowsOf(main.ctx, 'SELECT count(*) FROM sales'))[0][0]);
    const r = await rush(tills.counters, deal, String(cashAccount));
    const [[after, distinctNumbers]] = await rowsOf(main.ctx, 'SELECT count(*), count(DISTINCT invoice_no) FROM sales');
    const perSecond = r.sold / r.seconds;
    const noDeadlock = r.stalled === 0;
    const savedOnce = Number(after) - before === r.sold && Number(distinctNumbers) === Number(after);
    say(`== counter: ${COUNTERS} counters completing ${SALES_EACH} sales of ${CART_LINES} lines each at once (each quoted first, as the screen does)`);
    row('quote + completeSale, per counter sale', figures(r.saleMs));
    say(`${'no deadlock (no sale unanswered after 30 s)'.padEnd(52)} ${String(r.stalled).padStart(6)} stalled   ${noDeadlock ? 'met' : 'NOT met'}`);
    say(`${'numbering GUARD_FAILED (target 0)'.padEnd(52)} ${String(r.numberingRefusals).padStart(6)}           ${r.numberingRefusals === 0 ? 'met' : 'NOT met'}`);
    say(`${'other GUARD_FAILED, other failures'.padEnd(52)} ${String(r.otherGuardRefusals).padStart(6)} ${String(r.otherFailures.length).padStart(6)}`);
    for (const failure of r.otherFailures.slice(0, 5)) say(`  ${failure}`);
    say(`${'each sale saved once, its own invoice number'.padEnd(52)} ${`${r.sold} sold`.padStart(13)}    ${savedOnce ? 'yes' : 'NO'}`);
    say(
      `${`sales per second, all counters (target ${TARGETS.salesPerSecond})`.padEnd(52)} ${perSecond.toFixed(1).padStart(6)} in ${r.seconds.toFixed(1)} s  ${perSecond >= TARGETS.salesPerSecond ? 'met' : 'NOT met'}`,
    );
    targetFigure({ figure: `${COUNTERS} counters at once: sales unanswered after 30 s`, value: r.stalled, unit: '', target: 0 });
    targetFigure({ figure: `${COUNTERS} counters at once: numbering GUARD_FAILED`, value: r.numberingRefusals, unit: '', target: 0 });
    // The table's targets are ceilings: at least N sales a second is at most 1/N s a sale.
    targetFigure({ figure: `${COUNTERS} counters at once: time per sale`, value: 1000 / perSecond, unit: 'ms', target: 1000 / TARGETS.salesPerSecond });
    say('(milliseconds; each call through the program it names: the counter forwards over its link to the main PC)');
    say(`(machine load, 1-minute average: ${loadAtStart} at the start, ${loadNow()} at the end; ${cpus().length} CPUs)`);
  } finally {
    await shop.close();
    mkdirSync(dirname(REPORT), { recursive: true });
    writeFileSync(REPORT, `${lines.join('\n')}\n`);
  }
}

describe('selling through counter programs', () => {
  it('measures search, the sale and four counters at once', { timeout: 3_600_000 }, measure);
});
