// The bench store and the catalogue bench store are written to by the benchmarks, so each run
// starts from the store as it was made: once made, a copy is kept beside the folder
// (`<folder>.made`, with the migrations it was made with), and the bench script puts it back
// in place of the folder before the next run instead of making the store again.
import { cpSync, lstatSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { repoRoot } from '../../../../../e2e/host-launcher.mjs';
import { benchStorePaths } from './bench_store_options';
import { copyDataFolder } from './replay_copy';

/** Keeps the store just made in `dir` as `<dir>.made`; nothing writes to it meanwhile. */
export function keepMadeStore(dir: string): void {
  const kept = `${dir}.made`;
  const paths = benchStorePaths(dir);
  rmSync(kept, { recursive: true, force: true });
  mkdirSync(kept, { recursive: true });
  for (const name of readdirSync(paths.sandbox)) {
    const from = join(paths.sandbox, name);
    const to = join(kept, 'sandbox', name);
    if (name === 'data') copyDataFolder(from, to);
    // The running program's socket (in its runtime folder) is no file to keep.
    else cpSync(from, to, { recursive: true, filter: (path) => !lstatSync(path).isSocket() });
  }
  const migrations = readdirSync(join(repoRoot, 'migrations')).filter((name) => name.endsWith('.sql')).sort();
  writeFileSync(join(kept, 'migrations.txt'), `${migrations.join('\n')}\n`);
  // Written last: a copy without it is never put back.
  cpSync(paths.made, join(kept, 'made.json'));
}
