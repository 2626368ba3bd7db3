// The counter benchmark (test_support/bench_store/counter_bench.measure.ts, run by
// scripts/run-bench.sh, never by `make test`): the page's configuration with that one file in
// place of the tests; the file serves its store and pairs its counters itself.
import { defineConfig } from 'vitest/config';

import page from './vite.config.js';

export default defineConfig({
  ...page,
  test: { ...page.test, include: ['test_support/bench_store/counter_bench.measure.ts'], fileParallelism: false },
});
