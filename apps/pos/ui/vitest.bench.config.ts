// The page benchmarks (`*.bench.ts`, run by scripts/run-bench.sh, never by `make test`): the
// page's configuration plus one program for all of them on the kept bench store, so the files
// run one after another.
import { defineConfig, mergeConfig } from 'vitest/config';

import page from './vite.config.js';

export default mergeConfig(
  page,
  defineConfig({
    test: {
      globalSetup: ['./test_support/bench_store/bench_host_setup.ts'],
      fileParallelism: false,
      benchmark: { include: ['**/*.bench.ts'] },
    },
  }),
);
