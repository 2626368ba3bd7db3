// The bench configuration's global setup: one program for every page benchmark, serving the
// kept bench-store folder (emptied first unless it holds a finished store of the current
// options), stopped once they are all done. The recordings and page figures of an earlier run
// are removed, so that what the report reads is this run's. When the bench-catalogue program
// is built, a second one serves the search benchmarks' store the same way. A third serves the
// year-long store (year_store.ts), made first when build/bench-data/ holds none of its options;
// the backups the program takes of it while serving (at open and at close, each a whole copy)
// are timed apart from every benchmark and removed when the run ends.
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statfsSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';

import { makeSandbox, startHost } from '../../../../../e2e/host-launcher.mjs';
import { ensureYearStore, readYearManifest, yearStoreOptions, yearStorePaths, yearStoreSandbox } from './year_store';
import {
  BENCH_CATALOGUE_STORE,
  BENCH_STORE,
  benchCatalogueExecutable,
  benchCatalogueStoreDir,
  benchStoreDir,
  benchStorePaths,
  readMadeStore,
  type BenchHostAddress,
  type BenchStoreOptions,
} from './bench_store_options';

type Host = Awaited<ReturnType<typeof startHost>>;

const seconds = (ms: number) => `${(ms / 1000).toFixed(1)} s`;

/**
 * What a program holds resident once the run's benchmarks are done: the work of the run in its
 * page cache and heap, the figure the connection's page cache is chosen against.
 */
function residentAfterRun(label: string, pid: number | undefined): void {
  if (pid === undefined) return;
  const match = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  if (match !== null) console.log(`${label}: resident ${(Number(match[1]) / 1024).toFixed(1)} MiB after the run`);
}

async function serveYearStore(): Promise<{ host: Host; address: BenchHostAddress; backups: string }> {
  // QIV_BENCH_YEAR_STORE names a finished store to use as it is (one made by an earlier version,
  // say); it is never made or emptied here.
  const named = process.env.QIV_BENCH_YEAR_STORE;
  if (named !== undefined && readYearManifest(resolve(named)) === null) throw new Error(`${resolve(named)} (QIV_BENCH_YEAR_STORE) holds no finished year-long store`);
  const { dir, manifest } = await ensureYearStore(yearStoreOptions(), named === undefined ? {} : { dir: resolve(named) });
  const free = statfsSync(dir);
  const needed = 4 * manifest.sizeBytes;
  if (free.bavail * free.bsize < needed) {
    throw new Error(`the year store needs ${(needed / 1e9).toFixed(1)} GB free beside it (the store and the backups a run takes); ${dir} has less`);
  }
  console.log(`year store: ${(manifest.sizeBytes / 1e9).toFixed(2)} GB, made in ${(manifest.generatedInMs / 60_000).toFixed(1)} min (${dir})`);
  // Its benchmarks' recordings and figures sit beside it, this run's alone; the bench script
  // finds the store through the note left in build/bench-data/.
  const paths = benchStorePaths(dir);
  rmSync(paths.recorded, { recursive: true, force: true });
  rmSync(paths.replayCopies, { recursive: true, force: true });
  rmSync(paths.pageFigures, { force: true });
  mkdirSync(paths.recorded, { recursive: true });
  writeFileSync(join(dirname(dir), 'last-run.txt'), `${dir}\n`);
  const host = await startHost({ dirs: yearStoreSandbox(dir) });
  const { pid } = host.child;
  if (pid === undefined) throw new Error('the year store program has no process id');
  // Opening the store takes the daily and monthly backups: timed here, before any benchmark.
  const began = performance.now();
  const started = await host.invoke<{ status: string }>('startup');
  if (started.status !== 'ready') throw new Error(`the year store did not open: ${JSON.stringify(started)}`);
  console.log(`year store: opened in ${seconds(performance.now() - began)}, its open-time backups included`);
  return { host, address: { origin: host.origin, token: host.token, dir, pid }, backups: join(yearStorePaths(dir).sandbox, 'data', 'backups') };
}

export async function serveStore(folder: string, options: BenchStoreOptions, executable?: string): Promise<{ host: Host; address: BenchHostAddress }> {
  const dir = resolve(folder);
  const paths = benchStorePaths(dir);
  if (readMadeStore(dir, options) === null) {
    // Only a folder this setup made is emptied, never one named by mistake.
    if (existsSync(dir) && readdirSync(dir).length > 0 && !existsSync(paths.sandbox)) {
      throw new Error(`${dir} holds no bench store; not emptying it`);
    }
    rmSync(dir, { recursive: true, force: true });
  }
  rmSync(paths.recorded, { recursive: true, force: true });
  rmSync(paths.replayCopies, { recursive: true, force: true });
  rmSync(paths.pageFigures, { force: true });
  mkdirSync(paths.recorded, { recursive: true });
  const host = await startHost({ dirs: makeSandbox(paths.sandbox), ...(executable === undefined ? {} : { executable }) });
  const { pid } = host.child;
  if (pid === undefined) throw new Error('the bench program has no process id');
  return { host, address: { origin: host.origin, token: host.token, dir, pid } };
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const hosts: Host[] = [];
  let year: Awaited<ReturnType<typeof serveYearStore>> | null = null;
  // QIV_BENCH_CATALOGUE_ONLY: only the catalogue store is served, for the search benchmark run
  // alone on a shop of another size; the year and bench stores are neither opened nor made.
  const catalogueOnly = process.env.QIV_BENCH_CATALOGUE_ONLY === '1';
  try {
    if (!catalogueOnly) {
      year = await serveYearStore();
      project.provide('benchYearHost', year.address);
      const main = await serveStore(benchStoreDir(), BENCH_STORE);
      hosts.push(main.host);
      project.provide('benchHost', main.address);
    }
    const executable = benchCatalogueExecutable();
    if (existsSync(executable)) {
      const catalogue = await serveStore(benchCatalogueStoreDir(), BENCH_CATALOGUE_STORE, executable);
      hosts.push(catalogue.host);
      project.provide('benchCatalogueHost', catalogue.address);
    } else {
      project.provide('benchCatalogueHost', null);
    }
  } catch (failure) {
    await Promise.all([...hosts, ...(year === null ? [] : [year.host])].map((host) => host.stop()));
    if (year !== null) rmSync(year.backups, { recursive: true, force: true });
    throw failure;
  }
  const kept = year;
  return async () => {
    hosts.forEach((host, i) => residentAfterRun(i === 0 && !catalogueOnly ? 'bench store program' : 'catalogue store program', host.child.pid));
    await Promise.all(hosts.map((host) => host.stop()));
    if (kept === null) return;
    residentAfterRun('year store program', kept.host.child.pid);
    // Stopping takes the close-time backup: timed apart, then every backup of this run removed.
    const began = performance.now();
    await kept.host.stop();
    const files = existsSync(kept.backups) ? readdirSync(kept.backups, { recursive: true }).length : 0;
    rmSync(kept.backups, { recursive: true, force: true });
    console.log(`year store: stopped in ${seconds(performance.now() - began)}, its close-time backup included; ${files} backup files of this run removed`);
  };
}
