// The customers export on the bench store, end to end: the export's reads (the count, then all
// twenty thousand rows), a twelve-column workbook of them, and save_file through the serve host
// into its Downloads folder. Timed whole, then the workbook and save_file alone; for save_file
// also the program's peak resident memory above what it held just before (its peak is reset
// first), against the file's size, and the request body against the command channel's cap.
// Each saved file is removed again, so that every run saves under the same name. save_file's
// floor is the same bytes written by this process into the same folder the same way (a new
// file, synced, renamed over the name). With QIV_BENCH_FIGURES naming a folder, the target
// figures also go there as JSON lines (export.jsonl, see scripts/bench-report.mjs).
import { appendFileSync, closeSync, fsyncSync, openSync, readFileSync, renameSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { bench, describe, inject } from 'vitest';

import { nativeCommands } from '../../data';
import { buildWorkbook, exportWorkbook, workbookFileName, type ReportColumn } from '../../backoffice';
import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { percentile } from '../../test_support/bench_store/page_bench';
import { exportCustomers, type Customer } from './customer_reads';

/** The largest request body the command channel takes. */
const BODY_CAP_BYTES = 64 * 1024 * 1024;
const TARGETS = { wholeExportMs: 3_000, saveFileMs: 200, saveFileExtraPerFileByte: 5 };

const store = await openBenchStore();
const { pid } = inject('benchHost');
const setup = store.context();

const COLUMNS: ReportColumn<Customer>[] = [
  { header: 'Customer', value: (c) => c.name, width: 28 },
  { header: 'Phone', value: (c) => c.phone },
  { header: 'Credit limit (Rs)', value: (c) => c.creditLimit, format: 'rs' },
  { header: 'Balance (Rs)', value: (c) => c.balance, format: 'rs' },
  { header: 'Balance', value: (c) => c.balance, format: 'paisa' },
  { header: 'Room left (Rs)', value: (c) => (c.creditLimit === 0 ? null : c.creditLimit - c.balance), format: 'rs' },
  { header: 'Status', value: (c) => (c.isActive ? 'Active' : 'Inactive') },
  { header: 'Notes', value: (c) => c.notes, width: 30 },
  { header: 'Added', value: (c) => c.createdAt, format: 'date' },
  { header: 'Last changed', value: (c) => c.updatedAt, format: 'datetime' },
  { header: 'Days on the books', value: (c) => Math.floor((store.options.now - c.createdAt) / 86_400_000), format: 'number' },
  { header: 'Customer ID', value: (c) => c.id, width: 38 },
];
const FILE_NAME = 'Customers bench';

/** A figure of the program's /proc status, in bytes. */
function hostStatusBytes(field: 'VmRSS' | 'VmHWM'): number {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  if (match === null) throw new Error(`no ${field} in the program's status`);
  return Number(match[1]) * 1024;
}

// Inactive customers too (the list's tick box), so that every customer of the store is a row.
const EVERYONE = { includeInactive: true };
const rows = await exportCustomers(setup, EVERYONE);
const bytes = await buildWorkbook('Customers', COLUMNS, rows);
const MB = 1024 * 1024;
const body = JSON.stringify({ fileName: workbookFileName(FILE_NAME), bytes: Array.from(bytes) });
console.log(
  `customer export: ${rows.length} rows x ${COLUMNS.length} columns, a ${(bytes.length / MB).toFixed(2)} MiB file; ` +
    `the save_file body is ${(body.length / MB).toFixed(2)} MiB (${(body.length / bytes.length).toFixed(2)}x the file), ` +
    `${body.length <= BODY_CAP_BYTES ? 'within' : 'ABOVE'} the ${BODY_CAP_BYTES / MB} MiB cap`,
);

interface Samples {
  ms: number[];
  extraBytes: number[];
  /** save_file's floor, one after each save. */
  floorMs: number[];
}

const ms = (v: number) => `${v.toFixed(1)} ms`;
const mib = (v: number) => `${(v / MB).toFixed(2)} MiB`;
const verdict = (ok: boolean) => (ok ? 'yes' : 'NO');
const sorted = (v: readonly number[]) => [...v].sort((a, b) => a - b);

/** A benchmark of a fixed number of runs whose own samples `report` prints once they are done. */
function measured(name: string, iterations: number, run: (s: Samples) => Promise<void>, report: (s: Samples) => string): void {
  let samples: Samples = { ms: [], extraBytes: [], floorMs: [] };
  // The warm-up run's figures are kept apart from the samples.
  let warmedUp = false;
  bench(
    name,
    async () => {
      await run(warmedUp ? samples : { ms: [], extraBytes: [], floorMs: [] });
      warmedUp = true;
    },
    {
      time: 0,
      iterations,
      warmupTime: 0,
      warmupIterations: 1,
      setup: () => {
        samples = { ms: [], extraBytes: [], floorMs: [] };
      },
      teardown: (_task, mode) => {
        if (mode === 'run') console.log(`customer export: ${name}: ${report(samples)}`);
      },
    },
  );
}

async function timed<T>(s: Samples, work: () => Promise<T>): Promise<T> {
  const began = performance.now();
  const result = await work();
  s.ms.push(performance.now() - began);
  return result;
}

function removeSaved(path: string | null): void {
  if (path === null) throw new Error('save_file saved nothing');
  rmSync(path);
}

/** A figure for the run's table, when the run collects them. */
function figure(line: Record<string, unknown>): void {
  const folder = process.env.QIV_BENCH_FIGURES;
  if (folder !== undefined) appendFileSync(join(folder, 'export.jsonl'), `${JSON.stringify({ section: 'customers export', ...line })}\n`);
}

/** The floor of a save: the bytes written to a new file, synced, renamed over the name and the folder synced, in-process. */
function writeLikeSaveFile(folder: string): void {
  const temp = join(folder, '.floor.tmp');
  const fd = openSync(temp, 'wx', 0o644);
  try {
    for (let at = 0; at < bytes.length; ) at += writeSync(fd, bytes, at);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temp, join(folder, 'floor.xlsx'));
  const dir = openSync(folder, 'r');
  try {
    fsyncSync(dir);
  } finally {
    closeSync(dir);
  }
  rmSync(join(folder, 'floor.xlsx'));
}

function times(s: Samples, target?: number): string {
  const t = sorted(s.ms);
  const p95 = percentile(t, 0.95);
  const met = target === undefined ? '' : `  target ${ms(target)}  met ${verdict(p95 <= target)}`;
  return `${t.length} runs, p50 ${ms(percentile(t, 0.5))}, p95 ${ms(p95)}${met}`;
}

/** The first save's peak (the warm-up's), before any freed memory of an earlier save could be reused. */
let firstSaveExtra: number | null = null;

describe('the customers export through the serve host', () => {
  measured(
    'whole export (reads, workbook, save_file)',
    5,
    async (s) => {
      const path = await timed(s, async () => exportWorkbook(FILE_NAME, 'Customers', COLUMNS, await exportCustomers(setup, EVERYONE)));
      removeSaved(path);
    },
    (s) => {
      figure({ figure: `whole export, ${rows.length} rows x ${COLUMNS.length} columns, p95`, value: percentile(sorted(s.ms), 0.95), unit: 'ms', target: TARGETS.wholeExportMs });
      return times(s, TARGETS.wholeExportMs);
    },
  );
  measured(
    'workbook alone',
    5,
    async (s) => void (await timed(s, () => buildWorkbook('Customers', COLUMNS, rows))),
    (s) => {
      figure({ figure: `workbook alone, ${rows.length} rows, p95`, value: percentile(sorted(s.ms), 0.95), unit: 'ms' });
      return times(s);
    },
  );
  measured(
    'save_file alone',
    20,
    async (s) => {
      // The peak from here: what the program holds now is the base the save adds to.
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
      const resting = hostStatusBytes('VmRSS');
      const path = await timed(s, () => nativeCommands.saveFile(workbookFileName(FILE_NAME), bytes));
      const extra = hostStatusBytes('VmHWM') - resting;
      s.extraBytes.push(extra);
      firstSaveExtra ??= extra;
      removeSaved(path);
      const began = performance.now();
      writeLikeSaveFile(dirname(path!));
      s.floorMs.push(performance.now() - began);
    },
    (s) => {
      const extra = sorted(s.extraBytes);
      const floor = percentile(sorted(s.floorMs), 0.95);
      figure({
        figure: `save_file, a ${mib(bytes.length)} workbook, p95`,
        value: percentile(sorted(s.ms), 0.95),
        unit: 'ms',
        floor,
        floorName: 'the same write in-process',
        target: TARGETS.saveFileMs,
      });
      const most = Math.max(extra[extra.length - 1], firstSaveExtra ?? 0);
      const limit = TARGETS.saveFileExtraPerFileByte * bytes.length;
      return (
        `${times(s, TARGETS.saveFileMs)}\n  peak memory above resting: first save ${mib(firstSaveExtra ?? 0)}, ` +
        `p50 ${mib(percentile(extra, 0.5))}, most ${mib(most)} = ${(most / bytes.length).toFixed(2)}x the file  ` +
        `target ${TARGETS.saveFileExtraPerFileByte}x  met ${verdict(most <= limit)}\n` +
        `  floor, the same write in-process: p95 ${ms(floor)}`
      );
    },
  );
});

