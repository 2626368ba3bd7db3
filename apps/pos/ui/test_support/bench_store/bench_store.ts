// The benchmarks' store as the page sees it: the page attached to the program the bench
// configuration started (bench_host_setup.ts) on the kept store folder, the store generated
// into it first when it holds none of the current options (generation.ts).
import { writeFileSync } from 'node:fs';
import { inject } from 'vitest';

import { nativeCommands } from '../../data';
import { attachPage, testClock, testContext, type AttachedPage, type TestContext, type TestContextOptions } from '../frame_host';
import { seedStore } from '../seeds';
import { BENCH_STORE, benchStorePaths, readMadeStore, type BenchStoreFacts, type BenchStoreOptions, type MadeStore } from './bench_store_options';
import { generateBenchStore } from './generation';

export interface BenchStore {
  dir: string;
  storeId: string;
  options: BenchStoreOptions;
  facts: BenchStoreFacts;
  page: AttachedPage;
  /** A context on the store, its clock at the store's `now`. */
  context(options?: Omit<TestContextOptions, 'clock'>): TestContext;
}

export async function openBenchStore(): Promise<BenchStore> {
  const host = inject('benchHost');
  if (host === undefined) {
    throw new Error('the bench store is served by the bench configuration: vitest bench --config vitest.bench.config.ts (make bench)');
  }
  const page = attachPage(host);
  const made = readMadeStore(host.dir) ?? (await makeStore(host.dir));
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
    context: (options = {}) => testContext(made.storeId, { ...options, clock: testClock(made.options.now) }),
  };
}

async function makeStore(dir: string): Promise<MadeStore> {
  const began = performance.now();
  const ctx = await seedStore({ clock: testClock(BENCH_STORE.now) });
  const facts = await generateBenchStore(ctx, BENCH_STORE, (line) => console.log(line));
  const made: MadeStore = { options: BENCH_STORE, storeId: ctx.storeId, facts };
  writeFileSync(benchStorePaths(dir).made, JSON.stringify(made, null, 2));
  console.log(`bench store: made in ${((performance.now() - began) / 1000).toFixed(1)} s`);
  return made;
}
