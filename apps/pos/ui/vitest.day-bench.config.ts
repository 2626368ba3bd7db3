// The day's-work benchmark (test_support/bench_store/day_of_work.measure.ts, run by
// scripts/run-bench.sh, never by `make test`): the page's configuration with that one file in
// place of the tests; the file copies and serves the year-long store itself.
import { defineConfig } from 'vitest/config';

import page from './vite.config.js';

export default defineConfig({
  ...page,
  test: { ...page.test, include: ['test_support/bench_store/day_of_work.measure.ts'], fileParallelism: false },
});
