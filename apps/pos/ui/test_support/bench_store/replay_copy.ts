// The statement replay runs after every benchmark, but a read must be replayed on the store as
// the page read it: a later benchmark that writes (a sale, a purchase) changes the rows it finds.
// So when a benchmark file records its calls, the store's data folder is copied as it stands,
// and the replay of that recording runs on the copy. Recordings made while the store has not
// changed (the database file and its log as they were) share a copy: its recordings that only
// read are replayed first, then the one that holds plans, if any (a file that writes changes the
// store with its first timed run, so no two of them ever find the same store). The program keeps
// the store open meanwhile: nothing writes while a recording is made (the benchmarks run one
// after another), and the copy takes the log with the database, so it opens as the program
// sees it.
//
// At a year's size each copy is a whole store (over a gigabyte): when the bench run names the
// replay (replayerFor), each recording is replayed on its copy as soon as it is recorded, with
// no timed run going on, and the copy is removed at once, so one copy at most exists at a time.
// Its figures (replay.json) or its failure (replay-failed.txt) stay for the bench script.
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, linkSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';

import { benchCatalogueStoreDir, benchStorePaths } from './bench_store_options';

const DATABASE = 'pharmacy.db';
/** Rebuilt by whoever opens the copy; the log is what holds the recent pages. */
const LEFT_OUT = new Set([`${DATABASE}-shm`, 'logs']);
const BACKUPS = 'backups';

/**
 * A store's data folder as a program that opens it needs it: the database, its log and keys,
 * and its backups linked, not copied. Without today's daily backup and the month's copy, the
 * first open of the copy (the replay's) would write both, two more whole stores on the disk; a
 * backup is never written again once made, so the copy may share its file. `backups: false`
 * leaves them out (a copy kept for another day has no use for today's).
 */
export function copyDataFolder(data: string, to: string, { backups = true }: { backups?: boolean } = {}): void {
  mkdirSync(to, { recursive: true });
  for (const name of readdirSync(data)) {
    if (name === BACKUPS) {
      if (backups) linkFiles(join(data, name), join(to, name));
    } else if (!LEFT_OUT.has(name)) cpSync(join(data, name), join(to, name), { recursive: true });
  }
}

/** Each file of `from` linked into `to`; a file that cannot be linked (another disk) is left out. */
function linkFiles(from: string, to: string): void {
  mkdirSync(to, { recursive: true });
  for (const entry of readdirSync(from, { withFileTypes: true })) {
    if (!entry.isFile()) continue;
    try {
      linkSync(join(from, entry.name), join(to, entry.name));
    } catch (failure) {
      if ((failure as NodeJS.ErrnoException).code !== 'EXDEV') throw failure;
    }
  }
}

/** Changes whenever the program writes to the store: the database file's and its log's size and time. */
function storeState(data: string): string {
  return [DATABASE, `${DATABASE}-wal`]
    .map((name) => join(data, name))
    .map((file) => (existsSync(file) ? `${statSync(file).size}:${statSync(file).mtimeMs}` : '-'))
    .join('/');
}

/**
 * Copies the data folder of the store in `dir` for the replay of `recordedFile`, unless the last
 * copy still holds the same store, and notes the recording in it: `<copy>/replay.txt` lists the
 * recordings to replay on `<copy>/data`, in order.
 */
export function copyForReplay(dir: string, recordedFile: string, writes: boolean): void {
  const paths = benchStorePaths(dir);
  const data = join(paths.sandbox, 'data');
  const state = storeState(data);
  // The benchmark files run in workers of their own: the copy they may share is noted on disk.
  const lastFile = join(paths.replayCopies, 'last.json');
  const last = existsSync(lastFile) ? (JSON.parse(readFileSync(lastFile, 'utf8')) as { state: string; copy: string }) : undefined;
  let copy = last !== undefined && last.state === state ? last.copy : null;
  if (copy === null) {
    mkdirSync(paths.replayCopies, { recursive: true });
    copy = join(paths.replayCopies, String(readdirSync(paths.replayCopies).filter((name) => /^\d+$/.test(name)).length + 1).padStart(3, '0'));
    copyDataFolder(data, join(copy, 'data'));
    if (storeState(data) !== state) throw new Error(`${data} changed while it was copied for the replay`);
    writeFileSync(lastFile, JSON.stringify({ state, copy }));
  }
  const reads = join(copy, 'reads.txt');
  const plans = join(copy, 'plans.txt');
  if (writes && existsSync(plans)) throw new Error(`${recordedFile}: a second recording with plans on the same store`);
  appendFileSync(writes ? plans : reads, `${recordedFile}\n`);
  // The replay's order: the reads, then the plans.
  const listed = [reads, plans].filter((file) => existsSync(file)).map((file) => readFileSync(file, 'utf8'));
  writeFileSync(join(copy, 'replay.txt'), listed.join(''));
}

/**
 * The statement replay the bench run names for `recordedFile` of the store in `dir`:
 * QIV_BENCH_CATALOGUE_REPLAY for the catalogue bench store (built with the bench catalogue),
 * QIV_BENCH_REPLAY for the others; none when the run names none (the copy then waits for the
 * bench script's replay).
 */
export function replayerFor(dir: string, recordedFile: string): string | undefined {
  // A recording whose copy a later benchmark needs as it was made (QIV_BENCH_REPLAY_KEEP, names
  // without .json) keeps it, for the bench script to replay afterwards.
  const kept = (process.env.QIV_BENCH_REPLAY_KEEP ?? '').split(',').filter((name) => name !== '');
  if (kept.some((name) => basename(recordedFile) === `${name}.json`)) return undefined;
  const catalogue = resolve(dir) === resolve(benchCatalogueStoreDir());
  return (catalogue ? process.env.QIV_BENCH_CATALOGUE_REPLAY : process.env.QIV_BENCH_REPLAY) || undefined;
}

/**
 * Copies the data folder of the store in `dir`, replays `recordedFile` on the copy with
 * `replayer` (in the zone the program runs in, this process's), and removes the copy's data:
 * `<copy>/replay.txt` names the recording, `<copy>/replay.json` holds its figures, or
 * `<copy>/replay-failed.txt` says why there are none. A failed replay does not stop the
 * benchmarks; the bench script reports it.
 */
export function replayOnCopy(dir: string, recordedFile: string, replayer: string): void {
  const paths = benchStorePaths(dir);
  const data = join(paths.sandbox, 'data');
  mkdirSync(paths.replayCopies, { recursive: true });
  const copy = join(paths.replayCopies, String(readdirSync(paths.replayCopies).filter((name) => /^\d+$/.test(name)).length + 1).padStart(3, '0'));
  const copied = join(copy, 'data');
  try {
    const state = storeState(data);
    copyDataFolder(data, copied);
    if (storeState(data) !== state) throw new Error(`${data} changed while it was copied for the replay`);
    writeFileSync(join(copy, 'replay.txt'), `${recordedFile}\n`);
    execFileSync(replayer, [copied, join(paths.sandbox, 'state', 'machine.key'), recordedFile, `--json=${join(copy, 'replay.json')}`], {
      encoding: 'utf8',
      maxBuffer: 1 << 26,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  } catch (failure) {
    const { stdout, stderr, message } = failure as { stdout?: string; stderr?: string; message: string };
    writeFileSync(join(copy, 'replay-failed.txt'), [message, stdout ?? '', stderr ?? ''].join('\n'));
  } finally {
    rmSync(copied, { recursive: true, force: true });
  }
}
