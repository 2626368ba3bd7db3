import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // package.json's "sideEffects" says that only style sheets are imported for their effect: a
  // module reached through an index.ts then goes into a chunk only when that chunk uses it, so the
  // first chunk holds what the first screens need and the areas load with their routes.
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'node',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./test_support/vitest_setup.ts'],
    // The host tests wait on their programs much of the time: on two cores one worker left the
    // other core mostly idle, so there are never fewer than two.
    maxWorkers: Math.max(2, availableParallelism() - 1),
    testTimeout: 30000,
    hookTimeout: 30000,
    // The shop's day is Pakistan's: tests of local dates use fixed instants and need every
    // worker to start in that zone, whatever the machine's own. Workers get this at spawn.
    env: { TZ: 'Asia/Karachi' },
  },
});
