// The benchmarks' store as the page sees it: the page attached to the program the bench
// configuration started (bench_host_setup.ts) on the kept store folder, the store generated
// into it first when it holds none of the current options (generation.ts). The search
// benchmarks open the catalogue-shaped store instead, served by the bench-catalogue program.
import { writeFileSync } from 'node:fs';
import { inject } from 'vitest';

import { nativeCommands } from '../../data';
import { attachPage, testClock, testContext, type AttachedPage, type TestContext, type TestContextOptions } from '../frame_host';
import { seedStore } from '../seeds';
import {
  BENCH_CATALOGUE_STORE,
  BENCH_STORE,
  benchStorePaths,
  readMadeStore,
  type BenchHostAddress,
  type BenchStoreFacts,
  type BenchStoreOptions,
  type CatalogueStoreFacts,
  type MadeStore,
} from './bench_store_options';
import { generateBenchStore, generateCatalogueBenchStore } from './generation';
import { keepMadeStore } from './made_store_copy';
import { readYearManifest, type YearStoreManifest } from './year_store';

const HOUR_MS = 3_600_000;

export interface BenchStore<Facts = BenchStoreFacts> {
  dir: string;
  storeId: string;
  options: BenchStoreOptions;
  facts: Facts;
  page: AttachedPage;
  /** A context on the store, its clock at the store's `now`. */
  context(options?: Omit<TestContextOptions, 'clock'>): TestContext;
}

export type Generator<Facts> = (ctx: TestContext, options: BenchStoreOptions, log: (line: string) => void) => Promise<Facts>;

export function openBenchStore(): Promise<BenchStore> {
  const host = inject('benchHost');
  if (host === undefined) {
    throw new Error('the bench store is served by the bench configuration: vitest bench --config vitest.bench.config.ts (make bench)');
  }
  return open(host, BENCH_STORE, generateBenchStore);
}

/** The catalogue-shaped store of the search benchmarks. */
export function openCatalogueBenchStore(): Promise<BenchStore<CatalogueStoreFacts>> {
  const host = inject('benchCatalogueHost');
  if (host === undefined || host === null) {
    throw new Error(
      'the catalogue bench store is served by the bench-catalogue program: build it (cmake --build build --target benchmarks) ' +
        'and run the bench configuration (make bench)',
    );
  }
  return open(host, BENCH_CATALOGUE_STORE, generateCatalogueBenchStore);
}

/**
 * The year-long store (year_store.ts), its facts the manifest; its contexts' clock stands at
 * 20:00 of the year's last day, the evening its figures are read.
 */
export async function openYearBenchStore(): Promise<BenchStore<YearStoreManifest>> {
  const host = inject('benchYearHost');
  if (host === undefined) throw new Error('the year-long store is served by the bench configuration: vitest bench --config vitest.bench.config.ts (make bench)');
  const page = attachPage(host, { bench: true });
  const manifest = readYearManifest(host.dir);
  if (manifest === null) throw new Error(`${host.dir} holds no finished year-long store`);
  const started = await nativeCommands.startup();
  if (started.status !== 'ready' || started.storeId !== manifest.storeId) {
    throw new Error(`the year-long store did not open: ${JSON.stringify(started)}`);
  }
  const lastEvening = manifest.range.to - 4 * HOUR_MS;
  return {
    dir: host.dir,
    storeId: manifest.storeId,
    options: manifest.options,
    facts: manifest,
    page,
    context: (contextOptions = {}) => testContext(manifest.storeId, { ...contextOptions, clock: testClock(lastEvening) }),
  };
}

async function open<Facts>(host: BenchHostAddress, options: BenchStoreOptions, generate: Generator<Facts>): Promise<BenchStore<Facts>> {
  const page = attachPage(host, { bench: true });
  let made = readMadeStore<Facts>(host.dir, options);
  if (made === null) {
    made = await makeStore(host.dir, options, generate);
    keepMadeStore(host.dir);
  }
  const started = await nativeCommands.startup();
  if (started.status !== 'ready' || started.storeId !== made.storeId) {
    throw new Error(`the bench store did not open: ${JSON.stringify(started)}`);
  }
  return {
    dir: host.dir,
    storeId: made.storeId,
    options: made.options,
    facts: made.facts,
    page,
    context: (contextOptions = {}) => testContext(made.storeId, { ...contextOptions, clock: testClock(made.options.now) }),
  };
}

/** Generates a store of `options` into the store of the page's program, then notes it as made in `dir`. */
export async function makeStore<Facts>(dir: string, options: BenchStoreOptions, generate: Generator<Facts>): Promise<MadeStore<Facts>> {
  const began = performance.now();
  const ctx = await seedStore({ clock: testClock(options.now) });
  const facts = await generate(ctx, options, (line) => console.log(line));
  const made: MadeStore<Facts> = { options, storeId: ctx.storeId, facts };
  writeFileSync(benchStorePaths(dir).made, JSON.stringify(made, null, 2));
  console.log(`bench store: made in ${((performance.now() - began) / 1000).toFixed(1)} s`);
  return made;
}
