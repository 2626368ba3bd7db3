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

export interface PageCase {
  /** Names the case in every table; unique across the benchmarks. */
  name: string;
  run(ctx: DomainContext): Promise<unknown>;
  /** For this machine class. */
  targets: { p95Ms?: number; channelRatio?: number };
}

/** As the replay samples: at least 20 runs and 1 s, after two warm-up runs. */
const SAMPLING = { time: 1_000, iterations: 20, warmupTime: 0, warmupIterations: 2 };

type RecordedCall = DriverCall & { rows?: number };

/**
 * Runs each case once through a recording driver and writes its calls, one file per benchmark
 * file, in the shape the statement replay reads. Each read carries the rows the page got, which
 * the replay checks it reads too. A case that writes is recorded the same way; the replay
 * applies each recorded run once.
 */
export async function recordCases(store: BenchStore, file: string, cases: readonly PageCase[]): Promise<void> {
  const plain = store.context();
  const recorded = [];
  for (const c of cases) {
    const ctx = testContext(store.storeId, { wrap: {}, clock: testClock(store.options.now) });
    await c.run(ctx);
    const run: RecordedCall[] = [];
    for (const call of ctx.driver.calls) {
      if (call.kind === 'query' && call.method !== 'run') {
        const { rows } = await plain.driver.query(call.sql, call.params, call.method);
        run.push({ ...call, rows: call.method === 'get' ? (rows === undefined ? 0 : 1) : (rows as unknown[]).length });
      } else {
        run.push(call);
      }
    }
    recorded.push({ name: c.name, runs: [run] });
  }
  writeFileSync(join(benchStorePaths(store.dir).recorded, `${file}.json`), JSON.stringify({ cases: recorded }));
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
      const began = performance.now();
      await c.run(ctx);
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
