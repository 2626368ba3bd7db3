// Page benchmarks: a call of the page's services timed through the real channel (the driver,
// db_query and db_batch over the serve host), and what it sent recorded for the statement
// replay, whose figures on the same store are its raw baseline. Each case names its targets;
// the report prints them beside both sides' figures. A list case runs once per input of a list
// (the search texts cashiers type), round after round, and its figures are over every run.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { bench } from 'vitest';

import type { DomainContext } from '../../data';
import { testClock, testContext } from '../frame_host';
import type { DriverCall } from '../wrap_driver';
import type { BenchStore } from './bench_store';
import { benchStorePaths } from './bench_store_options';
import { copyForReplay, replayerFor, replayOnCopy } from './replay_copy';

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
    /**
     * The page's p50 at most `ratio` times the raw p50 of another case's statements: for a
     * write whose floor is its plan alone (the case that sends just that plan).
     */
    rawBaseline?: { case: string; ratio: number };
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

/**
 * Forty runs after two warm-up runs: enough for a p95 (the second slowest), and no more. A case
 * whose runs take seconds stops sooner, once its runs have taken SAMPLING_BUDGET_MS and there
 * are LEAST_RUNS of them (its p95 is then its slowest run or near it): the rest of its
 * iterations return at once, untimed.
 */
const SAMPLING = { time: 0, iterations: 40, warmupTime: 0, warmupIterations: 2 };
const SAMPLING_BUDGET_MS = 30_000;
const LEAST_RUNS = 10;

type RecordedCall = DriverCall & { rows?: number };

/**
 * Runs each case once through a recording driver and writes its calls, one file per benchmark
 * file, in the shape the statement replay reads. Each read carries the rows the page got, which
 * the replay checks it reads too. A case that writes is recorded `writes.recordedRuns` times,
 * its plan kept from the store each time; the replay applies each recorded run once, in order,
 * and checks the reads of the first (the later ones find the runs before them applied).
 */
export async function recordCases(store: BenchStore<unknown>, file: string, cases: readonly PageCase[]): Promise<void> {
  const recorded = [];
  for (const c of cases) {
    const runs: RecordedCall[][] = [];
    for (let i = 0; i < (c.writes?.recordedRuns ?? 1); i += 1) runs.push(await recordRun(store, c));
    recorded.push({ name: c.name, runs });
  }
  writeRecording(store, file, recorded, cases.some((c) => c.writes !== undefined));
}

/** Writes a file's recorded calls, and copies the store as they found it for their replay. */
function writeRecording(store: BenchStore<unknown>, file: string, cases: unknown[], writes: boolean): void {
  const recordedFile = join(benchStorePaths(store.dir).recorded, `${file}.json`);
  writeFileSync(recordedFile, JSON.stringify({ cases }));
  const replayer = replayerFor(store.dir, recordedFile);
  if (replayer === undefined) copyForReplay(store.dir, recordedFile, writes);
  else replayOnCopy(store.dir, recordedFile, replayer);
}

async function recordRun(store: BenchStore<unknown>, c: PageCase): Promise<RecordedCall[]> {
  const plain = store.context();
  const go = await timedRun(c, plain);
  const inject = c.writes === undefined ? [] : [{ batch: 1, when: 'before' as const, fail: KEPT_FROM_STORE }];
  const ctx = testContext(store.storeId, { wrap: { inject }, clock: testClock(store.options.now) });
  try {
    await go(ctx);
  } catch (failure) {
    if (failure !== KEPT_FROM_STORE) throw failure;
  }
  // What a writing case does once its plan was kept from the store (a read asking whether the
  // plan was stored, say) answers that plan's failure: the page never sends it after a plan
  // that was applied, so the recording ends with the plan.
  const calls = ctx.driver.calls;
  const plan = c.writes === undefined ? -1 : calls.findIndex((call) => call.kind === 'batch');
  return withRows(plain, plan === -1 ? calls : calls.slice(0, plan + 1));
}

/** The calls, each read with the rows the page gets for it. */
async function withRows(plain: DomainContext, calls: readonly DriverCall[]): Promise<RecordedCall[]> {
  const run: RecordedCall[] = [];
  for (const call of calls) {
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
  /** List cases: the slowest run. */
  maxMs?: number;
  targets: PageCase['targets'] | ListCase['targets'];
}

function addPageFigures(dir: string, figures: PageFigures): void {
  const file = benchStorePaths(dir).pageFigures;
  const cases: PageFigures[] = existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as { cases: PageFigures[] }).cases : [];
  writeFileSync(file, JSON.stringify({ cases: [...cases.filter((c) => c.name !== figures.name), figures] }, null, 2));
}

/** Registers the case's benchmark, on a context of the store; its p50/p95 go to the page figures. */
export function benchCase(store: BenchStore<unknown>, c: PageCase): void {
  const ctx = store.context();
  let samples: number[] = [];
  let spentMs = 0;
  bench(
    c.name,
    async () => {
      if (samples.length >= LEAST_RUNS && spentMs >= SAMPLING_BUDGET_MS) return;
      const go = await timedRun(c, ctx);
      const began = performance.now();
      await go(ctx);
      const took = performance.now() - began;
      samples.push(took);
      spentMs += took;
    },
    {
      ...SAMPLING,
      // The benchmark keeps its own samples to itself; these are the same runs, timed alike.
      setup: () => {
        samples = [];
        spentMs = 0;
      },
      teardown: (_task, mode) => {
        if (mode !== 'run') return;
        const sorted = [...samples].sort((a, b) => a - b);
        addPageFigures(store.dir, { name: c.name, runs: sorted.length, p50Ms: percentile(sorted, 0.5), p95Ms: percentile(sorted, 0.95), targets: c.targets });
      },
    },
  );
}

/** A call made once per input of a list, read-only; its figures are p50/p95/max over every run. */
export interface ListCase<Input = unknown> {
  /** Names the case in every table; unique across the benchmarks. */
  name: string;
  inputs: readonly Input[];
  run(ctx: DomainContext, input: Input): Promise<unknown>;
  /** Whole rounds over the inputs timed (after one round to warm up); the replay runs as many. */
  rounds: number;
  /** Names an input: when given, the run prints the inputs slowest at their median, to show which cost. */
  label?(input: Input): string;
  /** With a label: the run prints every input's p50 and p95 over its rounds, and the ten slowest at their p95. */
  eachInput?: boolean;
  targets: {
    p95Ms?: number;
    /** The page p95 over the replay's p95, its statements prepared once. */
    p95Ratio?: number;
  };
}

/** The case, typed by its inputs where it is written, in a list of cases of any inputs. */
export function listCase<Input>(c: ListCase<Input>): ListCase {
  return c;
}

/**
 * Records each list case's calls, one run per input, in the shape the statement replay reads,
 * marked to be replayed round after round with its statements prepared once.
 */
export async function recordListCases(store: BenchStore<unknown>, file: string, cases: readonly ListCase<unknown>[]): Promise<void> {
  const recorded = [];
  for (const c of cases) {
    const plain = store.context();
    const runs: RecordedCall[][] = [];
    for (const input of c.inputs) {
      const ctx = testContext(store.storeId, { wrap: {}, clock: testClock(store.options.now) });
      await c.run(ctx, input);
      if (ctx.driver.calls.length === 0) throw new Error(`${c.name}: an input that sends nothing`);
      runs.push(await withRows(plain, ctx.driver.calls));
    }
    recorded.push({ name: c.name, rounds: c.rounds, prepareOnce: true, runs });
  }
  writeRecording(store, file, recorded, false);
}

/** Registers the list case's benchmark: one iteration per input, its rounds after a warm-up round. */
export function benchListCase<Input>(store: BenchStore<unknown>, c: ListCase<Input>): void {
  const ctx = store.context();
  const n = c.inputs.length;
  let at = 0;
  let samples: number[] = [];
  bench(
    c.name,
    async () => {
      const input = c.inputs[at % n];
      at += 1;
      const began = performance.now();
      await c.run(ctx, input);
      samples.push(performance.now() - began);
    },
    {
      time: 0,
      iterations: n * c.rounds,
      warmupTime: 0,
      warmupIterations: n,
      setup: () => {
        samples = [];
        at = 0;
      },
      teardown: (_task, mode) => {
        if (mode !== 'run') return;
        const sorted = [...samples].sort((a, b) => a - b);
        const label = c.label?.bind(c);
        if (label !== undefined && c.eachInput === true) printEachInput(c.name, c.inputs.map(label), samples);
        else if (label !== undefined) printSlowestInputs(c.name, c.inputs.map(label), samples);
        addPageFigures(store.dir, {
          name: c.name,
          runs: sorted.length,
          p50Ms: percentile(sorted, 0.5),
          p95Ms: percentile(sorted, 0.95),
          maxMs: sorted[sorted.length - 1],
          targets: c.targets,
        });
      },
    },
  );
}

const SLOWEST_SHOWN = 8;

/** Each input's runs, sorted, by label; the samples are in run order, round after round. */
function runsOfEachInput(labels: readonly string[], samples: readonly number[]): { label: string; runs: number[] }[] {
  const n = labels.length;
  return labels.map((label, i) => ({ label, runs: samples.filter((_, at) => at % n === i).sort((a, b) => a - b) }));
}

/** The inputs whose median run was longest, by label. */
function printSlowestInputs(name: string, labels: readonly string[], samples: readonly number[]): void {
  const medians = runsOfEachInput(labels, samples).map(({ label, runs }) => ({ label, ms: percentile(runs, 0.5) }));
  const slowest = medians.sort((a, b) => b.ms - a.ms).slice(0, SLOWEST_SHOWN);
  console.log(`${name}: slowest inputs (median ms)\n  ${slowest.map((s) => `${s.ms.toFixed(1).padStart(7)}  ${s.label}`).join('\n  ')}`);
}

const SLOWEST_RANKED = 10;

/** Every input's p50 and p95 in the list's order, then the ten slowest at their p95. */
function printEachInput(name: string, labels: readonly string[], samples: readonly number[]): void {
  const figures = runsOfEachInput(labels, samples).map(({ label, runs }) => ({ label, p50: percentile(runs, 0.5), p95: percentile(runs, 0.95) }));
  const line = (f: (typeof figures)[number]) => `${f.p50.toFixed(1).padStart(7)} ${f.p95.toFixed(1).padStart(7)}  ${f.label}`;
  const slowest = [...figures].sort((a, b) => b.p95 - a.p95).slice(0, SLOWEST_RANKED);
  console.log(
    `${name}: each input, p50 and p95 in ms\n      p50     p95\n  ${figures.map(line).join('\n  ')}\n` +
      `${name}: the ${slowest.length} slowest at their p95\n  ${slowest.map(line).join('\n  ')}`,
  );
}
