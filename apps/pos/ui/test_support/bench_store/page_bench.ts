// Page benchmarks: a call of the page's services timed through the real channel (the driver,
// db_query and db_batch over the serve host), and what it sent recorded for the statement
// replay, whose figures on the same store are its raw baseline. Each case names its targets;
// the report prints them beside both sides' figures.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { bench } from 'vitest';

import type { DomainContext } from '../../data';
import { testClock, testContext } from '../frame_host';
import type { DriverCall } from '../wrap_driver';
import type { BenchStore } from './bench_store';
import { benchStorePaths } from './bench_store_options';

/** A timed call: the whole case, or the part of it that `prepare` left to time. */
type TimedRun = (ctx: DomainContext) => Promise<unknown>;

export type PageCase = {
  /** Names the case in every table; unique across the benchmarks. */
  name: string;
  /**
   * The case sends a plan. Each recorded run is then made afresh with its plan kept from the
   * store (its ids would clash a second time), so that the replay can apply every one of them
   * once; a writing case sends one plan a run.
   */
  writes?: { recordedRuns: number };
  /** For this machine class. */
  targets: {
    p95Ms?: number;
    channelRatio?: number;
    /** The page's p95 over the replay's: for a screen whose slow loads are what users notice. */
    p95Ratio?: number;
    /**
     * What the case does in memory, its p50 less that of the case `reads` (the same reads
     * alone, through the channel), at most `ratio` times the reads' p50.
     */
    inMemory?: { reads: string; ratio: number };
  };
} & (
  | { run: TimedRun }
  /** Makes, untimed, what one timed run then does (e.g. the plan that it sends). */
  | { prepare(ctx: DomainContext): Promise<TimedRun> }
);

/** Raised in place of sending a writing case's plan while it is recorded. */
const KEPT_FROM_STORE = new Error('bench: plan recorded, not sent');

function timedRun(c: PageCase, ctx: DomainContext): Promise<TimedRun> {
  return 'run' in c ? Promise.resolve(c.run) : c.prepare(ctx);
}

/** As the replay samples: at least 20 runs and 1 s, after two warm-up runs. */
const SAMPLING = { time: 1_000, iterations: 20, warmupTime: 0, warmupIterations: 2 };

type RecordedCall = DriverCall & { rows?: number };

/**
 * Runs each case once through a recording driver and writes its calls, one file per benchmark
 * file, in the shape the statement replay reads. Each read carries the rows the page got, which
 * the replay checks it reads too. A case that writes is recorded `writes.recordedRuns` times,
 * its plan kept from the store each time; the replay applies each recorded run once.
 */
export async function recordCases(store: BenchStore, file: string, cases: readonly PageCase[]): Promise<void> {
  const recorded = [];
  for (const c of cases) {
    const runs: RecordedCall[][] = [];
    for (let i = 0; i < (c.writes?.recordedRuns ?? 1); i += 1) runs.push(await recordRun(store, c));
    recorded.push({ name: c.name, runs });
  }
  writeFileSync(join(benchStorePaths(store.dir).recorded, `${file}.json`), JSON.stringify({ cases: recorded }));
}

async function recordRun(store: BenchStore, c: PageCase): Promise<RecordedCall[]> {
  const plain = store.context();
  const go = await timedRun(c, plain);
  const inject = c.writes === undefined ? [] : [{ batch: 1, when: 'before' as const, fail: KEPT_FROM_STORE }];
  const ctx = testContext(store.storeId, { wrap: { inject }, clock: testClock(store.options.now) });
  try {
    await go(ctx);
  } catch (failure) {
    if (failure !== KEPT_FROM_STORE) throw failure;
  }
  const run: RecordedCall[] = [];
  for (const call of ctx.driver.calls) {
    if (call.kind === 'query' && call.method !== 'run') {
      const { rows } = await plain.driver.query(call.sql, call.params, call.method);
      run.push({ ...call, rows: call.method === 'get' ? (rows === undefined ? 0 : 1) : (rows as unknown[]).length });
    } else {
      run.push(call);
    }
  }
  return run;
}

/** The sample at rank ceil(q·n) of the sorted samples, as the replay reports it. */
export function percentile(sorted: readonly number[], q: number): number {
  return sorted[Math.max(Math.ceil(q * sorted.length), 1) - 1];
}

interface PageFigures {
  name: string;
  runs: number;
  p50Ms: number;
  p95Ms: number;
  targets: PageCase['targets'];
}

function addPageFigures(dir: string, figures: PageFigures): void {
  const file = benchStorePaths(dir).pageFigures;
  const cases: PageFigures[] = existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as { cases: PageFigures[] }).cases : [];
  writeFileSync(file, JSON.stringify({ cases: [...cases.filter((c) => c.name !== figures.name), figures] }, null, 2));
}

/** Registers the case's benchmark, on a context of the store; its p50/p95 go to the page figures. */
export function benchCase(store: BenchStore, c: PageCase): void {
  const ctx = store.context();
  let samples: number[] = [];
  bench(
    c.name,
    async () => {
      const go = await timedRun(c, ctx);
      const began = performance.now();
      await go(ctx);
      samples.push(performance.now() - began);
    },
    {
      ...SAMPLING,
      // The benchmark keeps its own samples to itself; these are the same runs, timed alike.
      setup: () => {
        samples = [];
      },
      teardown: (_task, mode) => {
        if (mode !== 'run') return;
        const sorted = [...samples].sort((a, b) => a - b);
        addPageFigures(store.dir, { name: c.name, runs: sorted.length, p50Ms: percentile(sorted, 0.5), p95Ms: percentile(sorted, 0.95), targets: c.targets });
      },
    },
  );
}
