// Opens workbooks in LibreOffice Calc (headless, package libreoffice-calc-nogui) so tests can
// check that an exported .xlsx opens in a real spreadsheet program and shows the expected cells.
// Each run gets a fresh profile and HOME in a temporary folder, a 120 s limit and is stopped by
// its own process id. soffice exits 0 even when a file fails to load, so its status and output
// are never trusted: only the CSV files it writes count. Plain .mjs, for node --test and Vitest.
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, extname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const LIMIT_MS = 120_000;

// Comma, double quotes, UTF-8, from row 1, cells as shown, one "<name>-<sheet>.csv" per sheet.
const CSV_FILTER = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1';

/**
 * Converts every workbook in one LibreOffice run. Answers {file → {sheet → CSV text}}, keyed by
 * the paths as given; a workbook that did not open has no sheets ({}).
 */
export async function xlsxInLibreOffice(files) {
  const work = mkdtempSync(join(tmpdir(), 'qiv-calc-'));
  try {
    // Copies under plain numbered names, so that one file's CSV names never start like another's.
    const inputs = join(work, 'in');
    const out = join(work, 'out');
    mkdirSync(inputs);
    mkdirSync(out);
    const copies = files.map((file, i) => {
      const copy = join(inputs, `book${i}${extname(file)}`);
      copyFileSync(file, copy);
      return copy;
    });
    await runSoffice(work, ['--convert-to', CSV_FILTER, '--outdir', out, ...copies]);
    const written = readdirSync(out);
    const answer = {};
    files.forEach((file, i) => {
      const prefix = `book${i}-`;
      const sheets = {};
      for (const name of written) {
        if (!name.startsWith(prefix) || !name.endsWith('.csv')) continue;
        sheets[name.slice(prefix.length, -'.csv'.length)] = readFileSync(join(out, name), 'utf8');
      }
      answer[file] = sheets;
    });
    return answer;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

/**
 * Saves a fixture (a CSV, an .ods, …) as .xlsx through LibreOffice into `outDir` (a new
 * temporary folder when omitted; the caller removes it). Answers the path of the workbook;
 * fails when LibreOffice wrote none.
 */
export async function saveAsXlsxInLibreOffice(fixture, outDir = mkdtempSync(join(tmpdir(), 'qiv-calc-xlsx-'))) {
  const work = mkdtempSync(join(tmpdir(), 'qiv-calc-'));
  try {
    await runSoffice(work, ['--convert-to', 'xlsx', '--outdir', outDir, fixture]);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  const saved = join(outDir, `${basename(fixture, extname(fixture))}.xlsx`);
  if (!existsSync(saved)) throw new Error(`LibreOffice did not save ${fixture} as .xlsx`);
  return saved;
}

function runSoffice(work, args) {
  const home = join(work, 'home');
  const profile = join(work, 'profile');
  mkdirSync(home);
  return new Promise((resolve, reject) => {
    const child = spawn(
      'soffice',
      ['--headless', '--norestore', `-env:UserInstallation=${pathToFileURL(profile).href}`, ...args],
      // A group of its own: soffice starts soffice.bin under it, and a stop must reach both.
      { env: { ...process.env, HOME: home }, stdio: ['ignore', 'pipe', 'pipe'], detached: true },
    );
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // Already gone.
      }
      reject(new Error(`LibreOffice did not finish within ${LIMIT_MS / 1000} s: ${output}`));
    }, LIMIT_MS);
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(new Error(`LibreOffice could not start (package libreoffice-calc-nogui): ${e.message}`));
    });
    child.on('exit', () => {
      clearTimeout(timer);
      resolve();
    });
  });
}
