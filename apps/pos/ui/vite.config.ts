import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import type { Plugin } from 'vite';

/**
 * The entry document names the screens' script (app.tsx's chunk, which the small entry loads
 * with import()) and what it imports as module preloads, so that the browser fetches and parses
 * it beside the entry instead of after the entry has run.
 */
const preloadScreens: Plugin = {
  name: 'preload-screens',
  apply: 'build',
  transformIndexHtml: {
    order: 'post',
    handler(html, { bundle }) {
      const chunks = Object.values(bundle ?? {}).flatMap((c) => (c.type === 'chunk' ? [c] : []));
      const entry = chunks.find((c) => c.isEntry);
      const screens = chunks.find((c) => c.facadeModuleId?.endsWith('/app.tsx'));
      if (entry === undefined || screens === undefined) throw new Error("the build has no entry or no screens' chunk");
      const files = [screens.fileName, ...screens.imports.filter((f) => f !== entry.fileName)];
      return files.map((f) => ({ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${f}` }, injectTo: 'head' }));
    },
  },
};

export default defineConfig({
  plugins: [react(), tailwindcss(), preloadScreens],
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
