// The bench configuration's global setup: one program for every page benchmark, serving the
// kept bench-store folder (emptied first unless it holds a finished store of the current
// options), stopped once they are all done. The recordings and page figures of an earlier run
// are removed, so that what the report reads is this run's. When the bench-catalogue program
// is built, a second one serves the search benchmarks' store the same way.
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { resolve } from 'node:path';
import type { TestProject } from 'vitest/node';

import { makeSandbox, startHost } from '../../../../../e2e/host-launcher.mjs';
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

async function serveStore(folder: string, options: BenchStoreOptions, executable?: string): Promise<{ host: Host; address: BenchHostAddress }> {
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
  rmSync(paths.pageFigures, { force: true });
  mkdirSync(paths.recorded, { recursive: true });
  const host = await startHost({ dirs: makeSandbox(paths.sandbox), ...(executable === undefined ? {} : { executable }) });
  const { pid } = host.child;
  if (pid === undefined) throw new Error('the bench program has no process id');
  return { host, address: { origin: host.origin, token: host.token, dir, pid } };
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const hosts: Host[] = [];
  try {
    const main = await serveStore(benchStoreDir(), BENCH_STORE);
    hosts.push(main.host);
    project.provide('benchHost', main.address);
    const executable = benchCatalogueExecutable();
    if (existsSync(executable)) {
      const catalogue = await serveStore(benchCatalogueStoreDir(), BENCH_CATALOGUE_STORE, executable);
      hosts.push(catalogue.host);
      project.provide('benchCatalogueHost', catalogue.address);
    } else {
      project.provide('benchCatalogueHost', null);
    }
  } catch (failure) {
    await Promise.all(hosts.map((host) => host.stop()));
    throw failure;
  }
  return async () => {
    await Promise.all(hosts.map((host) => host.stop()));
  };
}
