// Sign-in and unlock in Debian's Chromium on the boot benchmark's one-year store: from the PIN's
// last key to the selling screen usable (its scan box painted). Both go through the boot again,
// its database check included, as every sign-in and unlock does. The store is served as it is
// kept (no copy: it is hundreds of megabytes); empty files under today's and tomorrow's backup
// names stand in for the backups a start would take, and the close backup of the orderly stop is
// removed. The store's setup is marked finished and the cashier gets an open shift on this PC
// (once: both stay in the kept store).
//   t0 the last key's keydown timeStamp; t1 the first animation frame with the scan box.
// Each run: sign in, lock from the palette, unlock; then sign out from the lock screen.
// With --figures=FILE each p95 goes into FILE as a JSON line of the bench table
// (scripts/bench-report.mjs), beside the boot's check on the same store as its floor.
//   node sign_in_bench.mjs <qiv-pos-test> <boot figures file> [--figures=FILE] [--store=oneYear]
import { appendFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser } from '../../../e2e/browser.mjs';
import { makeSandbox, startHost } from '../../../e2e/host-launcher.mjs';
import { openShiftStep } from '../../../e2e/support/sell_fixture.mjs';
import { queryRows, runSteps } from '../../../e2e/support/store.mjs';

const args = process.argv.slice(2);
const [executable, bootFigures] = args.filter((a) => !a.startsWith('--'));
const option = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const figuresFile = option('figures');
const storeName = option('store') ?? 'oneYear';
if (bootFigures === undefined) {
  console.error('usage: sign_in_bench.mjs <qiv-pos-test> <boot figures file> [--figures=FILE] [--store=oneYear]');
  process.exit(2);
}
const CASHIER = { name: 'Cashier 1', pin: '1739' };
/** Each run reads the whole store twice (sign-in and unlock): a few are enough for a p95 of a few. */
const RUNS = Math.max(2, Math.round(5 * Number(process.env.QIV_BENCH_SIGN_IN_SCALE ?? 1)));
const DAY_MS = 86_400_000;

const store = JSON.parse(readFileSync(bootFigures, 'utf8')).find((s) => s.name === storeName);
if (store?.dir === undefined) {
  console.error(`sign_in_bench: no store "${storeName}" with its folder in ${bootFigures}`);
  process.exit(1);
}

const percentile = (sorted, q) => sorted[Math.max(Math.ceil(q * sorted.length), 1) - 1];
function figures(samples) {
  const s = [...samples].sort((a, b) => a - b);
  return { p50: percentile(s, 0.5), p95: percentile(s, 0.95), max: s[s.length - 1] };
}

/** In the page: the last keydown's stamp, and a watch that resolves with the first frame a check holds in. */
function installProbe() {
  window.__bench = { keyAt: 0 };
  window.addEventListener('keydown', (e) => {
    window.__bench.keyAt = e.timeStamp;
  }, true);
  window.__bench.watch = (check) =>
    new Promise((resolve) => {
      let pending = false;
      const look = () => {
        if (pending || !check()) return;
        pending = true;
        // The frame's callbacks run before it is painted: what holds now is in that frame.
        requestAnimationFrame(() => {
          observer.disconnect();
          resolve({ keyAt: window.__bench.keyAt, at: performance.now() });
        });
      };
      const observer = new MutationObserver(look);
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
}

/** Types the PIN; answers the time from its last key to the first frame with the scan box. */
async function pinToSellingScreen(page, pin) {
  await page.evaluate(() => {
    const scanBox = () => document.querySelector('[aria-label="Scan or search medicine"]') !== null;
    window.__bench.done = window.__bench.watch(scanBox);
  });
  await page.keyboard.type(pin.slice(0, -1));
  await page.keyboard.press(pin.slice(-1));
  const { keyAt, at } = await page.evaluate(() => window.__bench.done);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  return at - keyAt;
}

async function lockFromPalette(page) {
  await page.keyboard.press('Control+K');
  const palette = page.getByRole('dialog', { name: 'Command palette' });
  await palette.waitFor();
  await page.keyboard.type('Lock');
  await palette.getByRole('option', { name: /Lock the screen/ }).click();
  await page.waitForURL((url) => url.pathname === '/lock');
}

/** Placeholders under today's and tomorrow's backup names: the starts take no whole-store copy. */
function placeholderBackups(backups) {
  rmSync(backups, { recursive: true, force: true });
  mkdirSync(backups, { recursive: true });
  for (const at of [Date.now(), Date.now() + DAY_MS]) {
    const day = new Date(at).toISOString().slice(0, 10);
    writeFileSync(join(backups, `daily-${day}.qivbak`), '');
    writeFileSync(join(backups, `monthly-${day.slice(0, 7)}.qivbak`), '');
  }
}

const dirs = makeSandbox(join(store.dir, 'sandbox'));
const backups = join(dirs.data, 'backups');
placeholderBackups(backups);
const browser = await launchBrowser();
const host = await startHost({ executable, dirs });
const signIn = [];
const unlock = [];
try {
  const page = await browser.context.newPage();
  await page.addInitScript(installProbe);
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname === '/login', { timeout: 600_000 });
  const [[storeId]] = await queryRows(host, 'SELECT store_id FROM store');
  const [[userId]] = await queryRows(host, 'SELECT id FROM users WHERE name = ?', [CASHIER.name]);
  const [[pcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  const open = await queryRows(host, 'SELECT id FROM shifts WHERE user_id = ? AND device_id = ? AND closed_at IS NULL', [userId, pcId]);
  // The setup finished, as a shop's is: else a sign-in goes on to the setup wizard.
  const steps = [{ sql: 'UPDATE store SET setup_completed_at = coalesce(setup_completed_at, ?) WHERE store_id = ?', params: [Date.now(), storeId] }];
  if (open.length === 0) steps.push(openShiftStep(storeId, userId, pcId, Date.now() - 60_000));
  await runSteps(host, steps);

  for (let run = 0; run < RUNS; run += 1) {
    await page.getByRole('button', { name: new RegExp(CASHIER.name) }).first().click();
    signIn.push(await pinToSellingScreen(page, CASHIER.pin));
    await lockFromPalette(page);
    unlock.push(await pinToSellingScreen(page, CASHIER.pin));
    await lockFromPalette(page);
    await page.getByRole('button', { name: 'Switch user' }).click();
    await page.waitForURL((url) => url.pathname === '/login');
  }
} finally {
  await browser.close();
  await host.stop();
  // The stop's close backup is a whole copy of the store; the placeholders go with it.
  rmSync(backups, { recursive: true, force: true });
}

const check = store.warm.checkMs;
const ms = (v) => v.toFixed(0).padStart(8);
console.log(`store "${store.name}", ${(store.sizeBytes / 1e6).toFixed(1)} MB: the PIN's last key to the selling screen, ${RUNS} runs each`);
console.log(`  ${'case'.padEnd(34)} ${'p50'.padStart(8)} ${'p95'.padStart(8)} ${'max'.padStart(8)}  the boot's check in it (boot bench)`);
for (const [name, samples] of [
  ['sign-in', signIn],
  ['unlock', unlock],
]) {
  const f = figures(samples);
  console.log(`  ${name.padEnd(34)} ${ms(f.p50)} ${ms(f.p95)} ${ms(f.max)}  ${ms(check)}`);
  if (figuresFile !== undefined) {
    const row = { section: 'boot', figure: `${store.name}: ${name}, last PIN key -> selling screen p95`, value: f.p95, unit: 'ms', floor: check, floorName: "the boot's check" };
    appendFileSync(figuresFile, `${JSON.stringify(row)}\n`);
  }
}
console.log('  (milliseconds; every sign-in and unlock runs the boot again, its check included)');
