// The boot benchmark (run by scripts/run-bench.sh through vitest.boot-bench.config.ts, never by
// `make test`): program start to a usable sign-in screen on the two boot stores, the page's boot
// in Node against the serve host, as the page benchmarks run it. "Usable" is the route decided
// and the sign-in screen's list of users loaded; the page's own scripts are not loaded here.
// Every command is timed as the page waits for it. Per store:
//   - a first start of a month (no backup of today or this month yet: the open makes the daily
//     backup and the month's copy of it), then a first start of any other day (today's daily
//     removed, the month's copy present: the open makes the daily backup alone);
//   - starts with today's daily present, each after an orderly close (median of a few);
//   - a start after a close that left a large write-ahead log (a bulk write, then the process
//     killed) against those;
//   - the floors (boot_check_bench): every page once through the cipher, the check's statements
//     as the boot sent them replayed raw, and on an unencrypted copy.
// The three-year store has one start with today's daily present and its floors only: each of its
// other starts costs minutes of whole-store copies (the backups of the first starts, the close
// backup of each orderly stop), and what they add is measured on the one-year store.
// QIV_BOOT_STORES names some of the stores only (oneYear, threeYears).
// The figures go to QIV_BOOT_FIGURES as JSON for apps/pos/bench/boot_bench_report.mjs. The
// backups the starts and stops take (whole copies of the store) are removed at the end.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statfsSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, it } from 'vitest';

import { repoRoot, startHost } from '../../../../../e2e/host-launcher.mjs';
import { coveredTime } from '../../../bench/covered_time.mjs';
import { bootApp, COUNT_DISAGREEING } from '../../boot';
import type { DomainContext } from '../../data';
import { setTransport } from '../../data/native';
import { appStore } from '../../kit/store/app_store';
import { loadLoginUsers } from '../../screens';
import { DAY_MS } from '../../stock';
import { attachPage, singlePcCommands } from '../frame_host';
import { BOOT_STORES, bootStoreOptions, type BootStoreName } from './boot_stores';
import { ensureYearStore, yearStorePaths, yearStoreSandbox } from './year_store';

const FIGURES = process.env.QIV_BOOT_FIGURES ?? join(repoRoot, 'build', 'bench-data', 'boot-figures.json');
const CHECK_BENCH = process.env.QIV_BOOT_CHECK_BENCH ?? join(repoRoot, 'build', 'bench', 'boot_check_bench');
const WARM_STARTS = 3;

/** QIV_BOOT_STORES (names, comma-separated) to measure some of the stores only; all by default. */
function bootStoreNames(): BootStoreName[] {
  const all = Object.keys(BOOT_STORES) as BootStoreName[];
  const named = process.env.QIV_BOOT_STORES?.split(',').map((name) => name.trim());
  if (named === undefined) return all;
  const unknown = named.filter((name) => !all.includes(name as BootStoreName));
  if (unknown.length > 0) throw new Error(`QIV_BOOT_STORES: no store ${unknown.join(', ')} (there are ${all.join(', ')})`);
  return named as BootStoreName[];
}

interface TimedCall {
  command: string;
  sql?: string;
  /** When the call was sent, and how long its answer took. */
  at: number;
  ms: number;
}

/** The calls whose statement passes `test`, in the order they were sent. */
function sentWith(calls: readonly TimedCall[], test: (sql: string) => boolean): TimedCall[] {
  return calls.filter((c) => c.sql !== undefined && test(c.sql)).sort((a, b) => a.at - b.at);
}

interface StartFigures {
  /** From the call that starts the program to its serve line. */
  serveMs: number;
  startupMs: number;
  quickCheckMs: number;
  comparisonMs: number;
  /** The time the quick check or the comparison was under way: the two run side by side. */
  checkMs: number;
  /** Program start to the route decided, and to the sign-in screen's users loaded. */
  routedMs: number;
  usableMs: number;
  /** usableMs less the quick check and the comparison. */
  restMs: number;
  route: string;
  /** The program's peak resident size, and its resident size once the sign-in screen is usable. */
  peakResidentBytes: number;
  residentAfterBytes: number;
  checkStatements: string[];
}

type Host = Awaited<ReturnType<typeof startHost>>;

/** The program's resident size now (VmRSS) or at its peak so far (VmHWM), in bytes. */
function resident(pid: number, field: 'VmRSS' | 'VmHWM'): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0) * 1024;
}

/** Starts the program on the store and boots the page to a usable sign-in screen. */
async function timedStart(sandbox: ReturnType<typeof yearStoreSandbox>): Promise<{ host: Host; figures: StartFigures }> {
  const began = performance.now();
  const host = await startHost({ dirs: sandbox });
  const served = performance.now();
  // Each start is a new page: its transport is made afresh for this program's address and token.
  setTransport(null);
  // Over connections kept open, as the page's own channel: no client's per-call setup in the
  // figures, and no client time limit on a large store's first open (its backups, its check).
  const page = attachPage(host, { bench: true });
  const attached = globalThis.fetch;
  const calls: TimedCall[] = [];
  globalThis.fetch = async (input, init) => {
    const command = /\/ipc\/([a-z_]+)$/.exec(new URL(String(input), host.origin).pathname)?.[1] ?? '';
    const sql = command === 'db_query' ? (JSON.parse(String(init?.body)) as { sql: string }).sql : undefined;
    const t = performance.now();
    try {
      return await attached(input, init);
    } finally {
      calls.push({ command, sql, at: t, ms: performance.now() - t });
    }
  };
  try {
    const route = await bootApp(singlePcCommands);
    const routed = performance.now();
    const ctx = appStore.getState().ctx as DomainContext;
    await loadLoginUsers(ctx, false);
    const usable = performance.now();
    // The check: the cache settings read, the cache raised (a file small enough), the quick
    // check and the comparison side by side, the cache put back (when it was raised). Calls are
    // listed as their answers came, among the boot's other reads: each is found by its text.
    const [settings, ...moreSettings] = sentWith(calls, (sql) => sql.startsWith('SELECT cache_size'));
    const [quick, ...moreQuick] = sentWith(calls, (sql) => sql === 'PRAGMA quick_check');
    const [comparison, ...moreComparisons] = sentWith(calls, (sql) => sql === COUNT_DISAGREEING);
    const cache = sentWith(calls, (sql) => sql.startsWith('PRAGMA cache_size'));
    if (settings === undefined || quick === undefined || comparison === undefined || moreSettings.length + moreQuick.length + moreComparisons.length > 0 || ![0, 2].includes(cache.length)) {
      throw new Error(`the check was not sent as expected: ${JSON.stringify(calls.map((c) => c.sql ?? c.command))}`);
    }
    const [raised, putBack] = cache;
    const checkMs = coveredTime([quick, comparison].map(({ at, ms }) => ({ start: at, end: at + ms })));
    const pid = host.child.pid as number;
    return {
      host,
      figures: {
        serveMs: served - began,
        startupMs: calls.find((c) => c.command === 'startup')?.ms ?? NaN,
        quickCheckMs: quick.ms,
        comparisonMs: comparison.ms,
        checkMs,
        routedMs: routed - began,
        usableMs: usable - began,
        restMs: usable - began - checkMs,
        route,
        peakResidentBytes: resident(pid, 'VmHWM'),
        residentAfterBytes: resident(pid, 'VmRSS'),
        // In the order the floors replay them, one after another on one connection.
        checkStatements: [settings, raised, quick, comparison, putBack].flatMap((c) => (c?.sql === undefined ? [] : [c.sql])),
      },
    };
  } catch (failure) {
    // A program left running would keep the store's single-instance lock.
    await host.stop();
    throw failure;
  } finally {
    globalThis.fetch = attached;
    page.detach();
    setTransport(null);
  }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function medianStart(starts: StartFigures[]): StartFigures {
  const pick = (key: keyof StartFigures) => median(starts.map((s) => s[key] as number));
  return {
    ...starts[0],
    serveMs: pick('serveMs'),
    startupMs: pick('startupMs'),
    quickCheckMs: pick('quickCheckMs'),
    comparisonMs: pick('comparisonMs'),
    checkMs: pick('checkMs'),
    routedMs: pick('routedMs'),
    usableMs: pick('usableMs'),
    restMs: pick('restMs'),
    peakResidentBytes: pick('peakResidentBytes'),
    residentAfterBytes: pick('residentAfterBytes'),
  };
}

function fileSize(path: string): number {
  return existsSync(path) ? statSync(path).size : 0;
}

/** An orderly stop; the close backup it takes (a whole copy, needed by no later start) is removed. */
async function stopOrderly(host: Host, backups: string): Promise<void> {
  await host.stop();
  for (const file of existsSync(backups) ? readdirSync(backups) : []) {
    if (file.startsWith('close')) rmSync(join(backups, file), { force: true });
  }
}

/**
 * The starts on the store in `sandbox`: a first start of a month, of a day, warm starts, and one
 * after a kill that left a large write-ahead log. The backups they take are removed at the end.
 */
async function timedStarts(sandbox: ReturnType<typeof yearStoreSandbox>, database: string) {
  const backups = join(sandbox.data, 'backups');
  rmSync(backups, { recursive: true, force: true });
  try {
    // The first start of the month makes today's daily backup and the month's copy of it.
    const first = await timedStart(sandbox);
    await stopOrderly(first.host, backups);
    // The first start of any other day: today's daily made again, the month's copy there.
    for (const file of readdirSync(backups)) if (file.startsWith('daily-')) rmSync(join(backups, file), { force: true });
    const day = await timedStart(sandbox);
    await stopOrderly(day.host, backups);

    const warm: StartFigures[] = [];
    for (let i = 0; i < WARM_STARTS; i += 1) {
      const start = await timedStart(sandbox);
      warm.push(start.figures);
      await stopOrderly(start.host, backups);
    }

    // A bulk write that changes no row (every index of the movements rebuilt), then the process
    // killed: the log is left as a crash or a forced stop leaves it.
    const writer = await timedStart(sandbox);
    await writer.host.invoke('db_batch', { steps: [{ sql: 'REINDEX stock_movements', params: [] }] });
    await writer.host.stop('SIGKILL');
    const walBytes = fileSize(`${database}-wal`);
    const afterKill = await timedStart(sandbox);
    await stopOrderly(afterKill.host, backups);
    const walAfterClose = fileSize(`${database}-wal`);
    return { first: first.figures, day: day.figures, warm, afterKill: { walBytes, walAfterClose, ...afterKill.figures } };
  } finally {
    rmSync(backups, { recursive: true, force: true });
  }
}

/**
 * One start with today's daily present on the store in `sandbox`, and no whole-store copy around
 * it: empty files under today's (and, near midnight, tomorrow's) daily and monthly names stand in
 * for the backups the open would otherwise make, and the program is killed instead of stopped,
 * which skips the close backup; the floors' connection that follows closes the store cleanly.
 */
async function timedWarmStart(sandbox: ReturnType<typeof yearStoreSandbox>, database: string) {
  // Read once beforehand, as a start before it would have: the start and the floors after it both
  // find the file in the system cache, and a cold disk's random reads measure the disk instead.
  execFileSync('cat', [database], { stdio: ['ignore', 'ignore', 'inherit'] });
  const backups = join(sandbox.data, 'backups');
  rmSync(backups, { recursive: true, force: true });
  mkdirSync(backups, { recursive: true });
  try {
    for (const at of [Date.now(), Date.now() + DAY_MS]) {
      const day = new Date(at).toISOString().slice(0, 10);
      writeFileSync(join(backups, `daily-${day}.qivbak`), '');
      writeFileSync(join(backups, `monthly-${day.slice(0, 7)}.qivbak`), '');
    }
    const start = await timedStart(sandbox);
    await start.host.stop('SIGKILL');
    return start.figures;
  } finally {
    rmSync(backups, { recursive: true, force: true });
  }
}

async function measureStore(name: BootStoreName) {
  const options = bootStoreOptions(name);
  const { dir, manifest } = await ensureYearStore(options);
  const paths = yearStorePaths(dir);
  const free = statfsSync(dir);
  // Beside the store: today's daily backup, the month's copy of it and one close backup at a time
  // while the program starts and stops; once they are gone, the floors' unencrypted copy.
  if (free.bavail * free.bsize < 3 * manifest.sizeBytes) throw new Error(`the boot benchmark needs ${((3 * manifest.sizeBytes) / 1e9).toFixed(1)} GB free beside ${dir}`);
  const sandbox = yearStoreSandbox(dir);
  const starts = name === 'oneYear' ? await timedStarts(sandbox, paths.database) : { warm: [await timedWarmStart(sandbox, paths.database)] };

  // The floors, on the store as the last start left it, its backups gone.
  const statements = join(dir, 'boot-check-statements.json');
  writeFileSync(statements, JSON.stringify(starts.warm[0].checkStatements));
  // The check at each page cache size once: each pass reads the whole store, and the whole run
  // of the bench is held under its time.
  const floors = JSON.parse(execFileSync(CHECK_BENCH, [sandbox.data, paths.machineKey, statements, '--cache-runs=1'], { encoding: 'utf8', maxBuffer: 1 << 24 })) as unknown;

  return {
    name,
    /** The store's folder: the sign-in benchmark (apps/pos/bench/sign_in_bench.mjs) serves it next. */
    dir,
    options,
    scale: Number(process.env.QIV_BENCH_YEAR_SCALE ?? '1'),
    sizeBytes: fileSize(paths.database),
    ...('first' in starts ? { firstOfMonth: starts.first, firstOfDay: starts.day, afterKill: starts.afterKill } : {}),
    warm: medianStart(starts.warm),
    floors,
  };
}

describe('boot on the bench stores', () => {
  it('measures both stores', { timeout: 24 * 3_600_000 }, async () => {
    // Written after each store: a store that fails keeps the figures of those measured before it.
    const figures = [];
    mkdirSync(dirname(FIGURES), { recursive: true });
    rmSync(FIGURES, { force: true });
    for (const name of bootStoreNames()) {
      figures.push(await measureStore(name));
      writeFileSync(FIGURES, JSON.stringify(figures, null, 2));
    }
  });
});
