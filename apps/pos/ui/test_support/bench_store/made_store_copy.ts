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
    // The program's runtime folder holds its instance socket and lock, which are the running
    // program's own (a socket cannot be copied either).
    if (name === 'runtime') continue;
    const from = join(paths.sandbox, name);
    const to = join(kept, 'sandbox', name);
    if (name === 'data') copyDataFolder(from, to, { backups: false });
    // The running program's socket stays behind: it cannot be copied, and a copy would mean nothing.
    // Links as they stand: the machine facts' link to the root device is relative to the facts.
    else cpSync(from, to, { recursive: true, verbatimSymlinks: true, filter: (source) => !lstatSync(source).isSocket() });
  }
  const migrations = readdirSync(join(repoRoot, 'migrations')).filter((name) => name.endsWith('.sql')).sort();
  writeFileSync(join(kept, 'migrations.txt'), `${migrations.join('\n')}\n`);
  // Written last: a copy without it is never put back.
  cpSync(paths.made, join(kept, 'made.json'));
}
