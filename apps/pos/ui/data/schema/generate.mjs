// Writes the generated schema files (every *_sync_triggers migration and
// migrations/meta/declared-schema.json) from the typed schema: `make schema`.
// Node 20 cannot load TypeScript itself, so Vite's module runner loads the generator.
//   node data/schema/generate.mjs            (from apps/pos/ui)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { runnerImport } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = resolve(here, '../..');
const repoRoot = resolve(uiRoot, '../../..');

const { module } = await runnerImport(join(here, 'generator.ts'), {
  root: uiRoot,
  configFile: false,
  logLevel: 'error',
});

let written = 0;
for (const file of module.generatedFiles()) {
  const target = join(repoRoot, file.path);
  let current = null;
  try {
    current = readFileSync(target, 'utf8');
  } catch {
    // a new file
  }
  if (current === file.text) continue;
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, file.text);
  written += 1;
  console.log(`wrote ${file.path}`);
}
console.log(written === 0 ? 'schema files are current' : `${written} schema file(s) written`);
