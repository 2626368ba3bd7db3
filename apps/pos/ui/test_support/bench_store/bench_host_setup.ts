// The bench configuration's global setup: one program for every page benchmark, serving the
// kept bench-store folder (emptied first unless it holds a finished store of the current
// options), stopped once they are all done. The recordings and page figures of an earlier run
// are removed, so that what the report reads is this run's.
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { resolve } from 'node:path';
import type { TestProject } from 'vitest/node';

import { makeSandbox, startHost } from '../../../../../e2e/host-launcher.mjs';
import { benchStoreDir, benchStorePaths, readMadeStore } from './bench_store_options';

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const dir = resolve(benchStoreDir());
  const paths = benchStorePaths(dir);
  if (readMadeStore(dir) === null) {
    // Only a folder this setup made is emptied, never one named by mistake.
    if (existsSync(dir) && readdirSync(dir).length > 0 && !existsSync(paths.sandbox)) {
      throw new Error(`${dir} holds no bench store; not emptying it`);
    }
    rmSync(dir, { recursive: true, force: true });
  }
  rmSync(paths.recorded, { recursive: true, force: true });
  rmSync(paths.pageFigures, { force: true });
  mkdirSync(paths.recorded, { recursive: true });
  const host = await startHost({ dirs: makeSandbox(paths.sandbox) });
  const { pid } = host.child;
  if (pid === undefined) throw new Error('the bench program has no process id');
  project.provide('benchHost', { origin: host.origin, token: host.token, dir, pid });
  return async () => {
    await host.stop();
  };
}
