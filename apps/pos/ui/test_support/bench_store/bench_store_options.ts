// What the benchmarks' store is made of and where it is kept. One store serves every page
// benchmark: it is generated once (seeded, so the same options give the same rows) into a
// folder that the statement replay then opens too. A store whose options changed, or whose
// generation did not finish, is made again. Read by the bench configuration's global setup and
// by the benchmarks; nothing here loads page code.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { repoRoot } from '../../../../../e2e/host-launcher.mjs';
import type { SessionUser } from '../../kit/store/session_user';

export interface BenchStoreSizes {
  products: number;
  batches: number;
  /** Every stock movement, each batch's arrival included. */
  movements: number;
  /** Sales made before the day of `now`, with their lines and payments; none when absent. */
  sales?: number;
  /** Credit customers and their ledger entries in all (opening balances, credit sales, payments); none when absent. */
  customers?: { customers: number; ledger: number };
  /** Suppliers in all (the stock sections' distributors among them) and their ledger entries; none added when absent. */
  suppliers?: { suppliers: number; ledger: number };
  /**
   * A year of documents around the sales (a shop of several PCs and accounts, shifts, returns,
   * supplier payments, expenses, the cash book); none when absent.
   */
  documents?: YearDocumentSizes;
}

export interface YearDocumentSizes {
  saleReturns: number;
  supplierPayments: number;
  expenses: number;
  missedSales: number;
  supplierReturns: number;
}

export interface BenchStoreOptions {
  /** Raise it whenever the generator writes other rows for the same sizes. */
  version: number;
  seed: number;
  /** The end of the store's history, and the clock of every benchmark on it. */
  now: number;
  /** Years of history before `now`; one when absent. */
  years?: number;
  sizes: BenchStoreSizes;
}

const FULL_BENCH_STORE: BenchStoreOptions = {
  version: 7,
  seed: 0x5eed_0013,
  now: Date.UTC(2026, 11, 14, 8, 0, 0),
  sizes: {
    products: 20_000,
    batches: 60_000,
    movements: 600_000,
    sales: 30_000,
    customers: { customers: 20_000, ledger: 100_000 },
    suppliers: { suppliers: 2_000, ledger: 200_000 },
  },
};

/**
 * FULL_BENCH_STORE with its sizes scaled by `scale` (QIV_BENCH_STORE_SCALE, default 1): a small
 * store to try the benchmarks on. Scaled options differ from the full ones, so a folder holding
 * the other kind is made again. The pricing benchmark sells 300 products: there are never fewer
 * than 400.
 */
export function benchStoreOptions(scale = Number(process.env.QIV_BENCH_STORE_SCALE ?? '1')): BenchStoreOptions {
  if (!(scale > 0 && scale <= 1)) throw new Error(`QIV_BENCH_STORE_SCALE must be above 0 and at most 1, not ${scale}`);
  if (scale === 1) return FULL_BENCH_STORE;
  const { sizes } = FULL_BENCH_STORE;
  const of = (n: number, least = 1) => Math.max(least, Math.round(n * scale));
  const products = of(sizes.products, 400);
  const batches = of(sizes.batches, products);
  return {
    ...FULL_BENCH_STORE,
    sizes: {
      products,
      batches,
      movements: of(sizes.movements, batches),
      sales: of(sizes.sales ?? 0),
      customers: sizes.customers && { customers: of(sizes.customers.customers), ledger: of(sizes.customers.ledger) },
      suppliers: sizes.suppliers && { suppliers: of(sizes.suppliers.suppliers), ledger: of(sizes.suppliers.ledger) },
    },
  };
}

export const BENCH_STORE: BenchStoreOptions = benchStoreOptions();

/**
 * The search benchmarks' store: products shaped after the bench catalogue (catalog/bench/),
 * served by the program built with that catalogue (build/bench-catalog/), in a folder of its own.
 * QIV_BENCH_CATALOGUE_PRODUCTS (default 20,000) sets how many products it holds, for the search
 * figures of a larger shop (give such a store a folder of its own through QIV_BENCH_CATALOGUE_STORE);
 * batches and their arrivals keep the same share.
 */
export function benchCatalogueStoreOptions(products = Number(process.env.QIV_BENCH_CATALOGUE_PRODUCTS ?? '20000')): BenchStoreOptions {
  if (!(Number.isInteger(products) && products >= 400)) throw new Error(`QIV_BENCH_CATALOGUE_PRODUCTS must be a whole number of at least 400, not ${products}`);
  const batches = Math.round(products * 1.4);
  return {
    version: 1,
    seed: 0x5eed_0023,
    now: Date.UTC(2026, 11, 14, 8, 0, 0),
    sizes: { products, batches, movements: batches },
  };
}

export const BENCH_CATALOGUE_STORE: BenchStoreOptions = benchCatalogueStoreOptions();

/** What the benchmarks need to know of the generated rows. */
export interface BenchStoreFacts {
  /** The product with the most stock movements. */
  busiestProductId: string;
  /** A cashier with an open shift, and products each stocked for tens of thousands of sales of a strip. */
  till: { cashier: SessionUser; products: { productId: string; unitId: string }[] };
}

/** The catalogue-shaped store's counts (its facts are read from the store itself). */
export interface CatalogueStoreFacts {
  products: number;
  batches: number;
}

/** Written last, once the whole store is made. */
export interface MadeStore<Facts = BenchStoreFacts> {
  options: BenchStoreOptions;
  storeId: string;
  facts: Facts;
}

/** Where the program of the benchmarks listens, and the store folder it serves. */
export interface BenchHostAddress {
  origin: string;
  token: string;
  dir: string;
  /** The program's process, whose memory a benchmark may read. */
  pid: number;
}

declare module 'vitest' {
  export interface ProvidedContext {
    benchHost: BenchHostAddress;
    /** Null when no bench-catalogue program was built. */
    benchCatalogueHost: BenchHostAddress | null;
    /** The program serving the year-long store (year_store.ts), already opened. */
    benchYearHost: BenchHostAddress;
  }
}

/** QIV_BENCH_STORE, else build/bench-store of the checkout. */
export function benchStoreDir(): string {
  return process.env.QIV_BENCH_STORE ?? join(repoRoot, 'build', 'bench-store');
}

/** QIV_BENCH_CATALOGUE_STORE, else build/bench-catalog/store of the checkout. */
export function benchCatalogueStoreDir(): string {
  return process.env.QIV_BENCH_CATALOGUE_STORE ?? join(repoRoot, 'build', 'bench-catalog', 'store');
}

/** The test program with the bench catalogue: QIV_BENCH_CATALOGUE_EXECUTABLE, else build/bench-catalog/qiv-pos-test. */
export function benchCatalogueExecutable(): string {
  return process.env.QIV_BENCH_CATALOGUE_EXECUTABLE ?? join(repoRoot, 'build', 'bench-catalog', 'qiv-pos-test');
}

export function benchStorePaths(dir: string) {
  return {
    /** The program's folders (data, state with the machine key, …), kept from run to run. */
    sandbox: join(dir, 'sandbox'),
    made: join(dir, 'made.json'),
    /** One file of recorded calls per benchmark file, for the statement replay. */
    recorded: join(dir, 'recorded'),
    /** Copies of the store as each recording found it, which the replay runs on (replay_copy.ts). */
    replayCopies: join(dir, 'replay-copies'),
    /** p50/p95 of every page benchmark with its targets. */
    pageFigures: join(dir, 'page-figures.json'),
  };
}

/** The store in `dir` when it was made, completely, with exactly these options. */
export function readMadeStore<Facts = BenchStoreFacts>(dir: string, options: BenchStoreOptions = BENCH_STORE): MadeStore<Facts> | null {
  const file = benchStorePaths(dir).made;
  if (!existsSync(file)) return null;
  const made = JSON.parse(readFileSync(file, 'utf8')) as MadeStore<Facts>;
  return JSON.stringify(made.options) === JSON.stringify(options) ? made : null;
}
