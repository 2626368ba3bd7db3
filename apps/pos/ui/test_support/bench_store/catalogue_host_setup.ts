// The search benchmarks' own global setup (vitest.search-bench.config.ts): only the catalogue
// bench store, served by the bench-catalogue program, without the other stores the full bench
// run serves. For trying a search change on the store it is measured on, at any of its sizes.
import { existsSync } from 'node:fs';
import type { TestProject } from 'vitest/node';

import { BENCH_CATALOGUE_STORE, benchCatalogueExecutable, benchCatalogueStoreDir } from './bench_store_options';
import { serveStore } from './bench_host_setup';

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const executable = benchCatalogueExecutable();
  if (!existsSync(executable)) throw new Error(`${executable} is missing: cmake --build build --target benchmarks`);
  const catalogue = await serveStore(benchCatalogueStoreDir(), BENCH_CATALOGUE_STORE, executable);
  project.provide('benchCatalogueHost', catalogue.address);
  return async () => {
    await catalogue.host.stop();
  };
}
