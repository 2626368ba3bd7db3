// The product search benchmark alone (sell/sellable/product_search.bench.ts) on the catalogue
// bench store, without the other stores of `make bench`: for measuring a search change.
import { defineConfig, mergeConfig } from 'vitest/config';

import page from './vite.config.js';

export default mergeConfig(
  page,
  defineConfig({
    test: {
      globalSetup: ['./test_support/bench_store/catalogue_host_setup.ts'],
      fileParallelism: false,
      benchmark: { include: ['sell/sellable/product_search.bench.ts'] },
    },
  }),
);
