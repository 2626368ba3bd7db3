// The year-long bench store, kept under build/bench-data/ in a folder named after its options and
// the migrations it was made with (so a changed generator or schema makes a new one): the
// program's folders (data and the machine key that opens it) and manifest.json, written last
// once the whole store is made. It is made by the serve host of the test build, through the
// page's plans, with every trigger on. The backups the program takes while making it (at open
// and at close) are removed: they are whole copies of the store.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { makeSandbox, repoRoot, startHost, type Sandbox } from '../../../../../e2e/host-launcher.mjs';
import { setTransport } from '../../data/native';
import { attachPage, tableCounts, testClock } from '../frame_host';
import { seedStore } from '../seeds';
import type { BenchStoreOptions } from './bench_store_options';
import { generateYearStore, historyStart, type YearStoreFacts } from './generation';

export const YEAR_STORE_ZONE = 'Asia/Karachi';

/**
 * 2025 in the shop's zone (its now is midnight at the year's end), at a busy pharmacy's size:
 * about 150,000 bills with 600,000 lines, 800,000 stock movements, a year of back office.
 */
export const YEAR_STORE: BenchStoreOptions = {
  version: 2,
  seed: 0x5eed_2025,
  now: Date.UTC(2025, 11, 31, 19, 0, 0),
  sizes: {
    products: 6_000,
    batches: 60_000,
    movements: 800_000,
    sales: 150_000,
    customers: { customers: 500, ledger: 6_000 },
    documents: { saleReturns: 3_000, supplierPayments: 2_000, expenses: 2_000, missedSales: 1_500, supplierReturns: 400 },
  },
};

/**
 * YEAR_STORE with its sizes scaled by `scale` (QIV_BENCH_YEAR_SCALE, default 1): a small store
 * to try the benchmarks on, kept in a folder of its own like any other options.
 */
export function yearStoreOptions(scale = benchYearScale()): BenchStoreOptions {
  return scaledStoreOptions(YEAR_STORE, scale);
}

/** QIV_BENCH_YEAR_SCALE, default 1. */
export function benchYearScale(): number {
  const scale = Number(process.env.QIV_BENCH_YEAR_SCALE ?? '1');
  if (!(scale > 0 && scale <= 1)) throw new Error(`QIV_BENCH_YEAR_SCALE must be above 0 and at most 1, not ${scale}`);
  return scale;
}

/** A store of documents (sizes.documents) with its sizes scaled by `scale`; the same options at 1. */
export function scaledStoreOptions(options: BenchStoreOptions, scale: number): BenchStoreOptions {
  if (scale === 1) return options;
  const { sizes } = options;
  const of = (n: number, least = 1) => Math.max(least, Math.round(n * scale));
  const products = of(sizes.products, 20);
  const batches = of(sizes.batches, products);
  const documents = sizes.documents ?? { saleReturns: 0, supplierPayments: 0, expenses: 0, missedSales: 0, supplierReturns: 0 };
  return {
    ...options,
    sizes: {
      products,
      batches,
      movements: of(sizes.movements, batches),
      sales: of(sizes.sales ?? 0),
      customers: sizes.customers && { customers: of(sizes.customers.customers), ledger: of(sizes.customers.ledger) },
      documents: {
        saleReturns: of(documents.saleReturns),
        supplierPayments: of(documents.supplierPayments),
        expenses: of(documents.expenses),
        missedSales: of(documents.missedSales),
        supplierReturns: of(documents.supplierReturns),
      },
    },
  };
}

export interface YearStoreManifest extends Omit<YearStoreFacts, 'inserted'> {
  options: BenchStoreOptions;
  seed: number;
  /** The history's first and last instant, epoch ms ([from, to)). */
  range: { from: number; to: number };
  zone: string;
  storeId: string;
  migrations: string[];
  /** Rows per table the store was made with: every table the generator writes, and the users. */
  counts: Record<string, number>;
  /** The database file, in bytes. */
  sizeBytes: number;
  generatedInMs: number;
}

/** Where the folders of a store with these options are kept. */
export function yearStoreDir(options: BenchStoreOptions = YEAR_STORE, root = join(repoRoot, 'build', 'bench-data')): string {
  const key = createHash('sha256').update(JSON.stringify({ options, migrations: migrationNames() })).digest('hex').slice(0, 16);
  return join(root, `year-${key}`);
}

export function yearStorePaths(dir: string) {
  const sandbox = join(dir, 'sandbox');
  return {
    sandbox,
    manifest: join(dir, 'manifest.json'),
    database: join(sandbox, 'data', 'pharmacy.db'),
    /** QIV_MACHINE_KEY_FILE of every program that opens the store. */
    machineKey: join(sandbox, 'state', 'machine.key'),
  };
}

/** The program folders of a kept store, as startHost takes them. */
export function yearStoreSandbox(dir: string): Sandbox {
  return makeSandbox(yearStorePaths(dir).sandbox);
}

/** The manifest of the store in `dir`, when it was finished. */
export function readYearManifest(dir: string): YearStoreManifest | null {
  const file = yearStorePaths(dir).manifest;
  return existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as YearStoreManifest) : null;
}

/**
 * The store of these options, made into its folder first when it has none (a folder left by an
 * unfinished run is made again). `executable`: the test build (default QIV_EXECUTABLE, else build/).
 * Making it attaches the page to a program of its own: call it before attaching the page elsewhere.
 */
export async function ensureYearStore(
  options: BenchStoreOptions = YEAR_STORE,
  { dir = yearStoreDir(options), executable, log = (line: string) => console.log(line) }: { dir?: string; executable?: string; log?: (line: string) => void } = {},
): Promise<{ dir: string; manifest: YearStoreManifest }> {
  // A store another caller is making (a bench section, a second run) is waited for: made again
  // beside it, each would empty the other's folder.
  const making = `${dir}.making`;
  mkdirSync(dirname(dir), { recursive: true });
  for (;;) {
    const kept = readYearManifest(dir);
    if (kept !== null) return { dir, manifest: kept };
    if (takeMaking(making)) break;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  try {
    // Finished while this caller looked: nothing to make.
    const kept = readYearManifest(dir);
    if (kept !== null) return { dir, manifest: kept };
    rmSync(dir, { recursive: true, force: true });
    // The page's local dates (a document's year, a period's days) are the shop's, whatever zone
    // the caller runs in (the benchmarks' setup runs outside the test workers' zone).
    const callerZone = process.env.TZ;
    process.env.TZ = YEAR_STORE_ZONE;
    try {
      return await makeYearStore(options, dir, executable, log);
    } finally {
      if (callerZone === undefined) delete process.env.TZ;
      else process.env.TZ = callerZone;
    }
  } finally {
    rmSync(making, { force: true });
  }
}

/**
 * Takes the note `making` (the maker's process id), unless a live process holds it; a note left
 * by a process that is gone is taken over.
 */
function takeMaking(making: string): boolean {
  try {
    writeFileSync(making, `${process.pid}\n`, { flag: 'wx' });
    return true;
  } catch (failure) {
    if ((failure as NodeJS.ErrnoException).code !== 'EEXIST') throw failure;
  }
  let text: string;
  try {
    text = readFileSync(making, 'utf8');
  } catch (failure) {
    if ((failure as NodeJS.ErrnoException).code === 'ENOENT') return takeMaking(making);
    throw failure;
  }
  const holder = Number(text);
  // An empty note is still being written by its maker.
  if (text === '' || (Number.isInteger(holder) && holder > 0 && isAlive(holder))) return false;
  rmSync(making, { force: true });
  return takeMaking(making);
}

function isAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch (failure) {
    return (failure as NodeJS.ErrnoException).code === 'EPERM';
  }
}

async function makeYearStore(
  options: BenchStoreOptions,
  dir: string,
  executable: string | undefined,
  log: (line: string) => void,
): Promise<{ dir: string; manifest: YearStoreManifest }> {
  const began = performance.now();
  const host = await startHost({ dirs: yearStoreSandbox(dir), ...(executable === undefined ? {} : { executable }) });
  // The page talks to this program alone while it makes the store, and to none after: on one
  // kept-alive connection, as the benchmarks do, keeping none of the requests it sent (a store's
  // plans add up to more than Node's heap holds).
  setTransport(null);
  const page = attachPage(host, { bench: true });
  let made: { storeId: string; facts: YearStoreFacts; before: Record<string, number> };
  try {
    const ctx = await seedStore({ clock: testClock(options.now) });
    const before = await tableCounts(ctx);
    made = { storeId: ctx.storeId, before, facts: await generateYearStore(ctx, options, log) };
  } finally {
    page.detach();
    setTransport(null);
    await host.stop();
  }
  rmSync(join(yearStorePaths(dir).sandbox, 'data', 'backups'), { recursive: true, force: true });
  const { inserted, ...facts } = made.facts;
  const counts = Object.fromEntries(Object.entries(inserted).map(([table, rows]) => [table, (made.before[table] ?? 0) + rows]));
  // Users are added one by one, outside the generator's plans: the manifest lists each of them.
  counts.users = (made.before.users ?? 0) + 2 + facts.cashierIds.length;
  const manifest: YearStoreManifest = {
    ...facts,
    counts,
    options,
    seed: options.seed,
    range: { from: historyStart(options), to: options.now },
    zone: YEAR_STORE_ZONE,
    storeId: made.storeId,
    migrations: migrationNames(),
    sizeBytes: statSync(yearStorePaths(dir).database).size,
    generatedInMs: Math.round(performance.now() - began),
  };
  writeFileSync(yearStorePaths(dir).manifest, JSON.stringify(manifest, null, 2));
  log(`year store: made in ${(manifest.generatedInMs / 60_000).toFixed(1)} min, ${(manifest.sizeBytes / 1e9).toFixed(2)} GB, in ${dir}`);
  return { dir, manifest };
}

function migrationNames(): string[] {
  return readdirSync(join(repoRoot, 'migrations'))
    .filter((name) => name.endsWith('.sql'))
    .sort();
}
