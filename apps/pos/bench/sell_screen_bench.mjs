// The selling screen in Debian's Chromium on the catalogue bench store: a scan until its line is
// painted and until its Amount is, and F9 until the sale's banner is, each beside its raw
// baseline. The store folder is copied first (the sales would change the kept one), served by
// the bench-catalogue program; its cashier gets an open shift on this PC, auto print off.
//   t0 the keydown's timeStamp; t1 the first animation frame with the row (MutationObserver,
//   then requestAnimationFrame); t2 the first frame with the row's quoted Amount.
// Raw: the same runs again, each command the page sends taken by Node and timed from there to
// the host's answer: a scan's db_query calls sent from Enter on (its barcode lookup, the
// product's prices and its quote; the search-as-you-type reads before Enter are not), a sale's
// db_query and db_batch calls (completeSale), and its db_batch alone; the page's own work
// between them is left out. A second pass prints the sale with the receipt printed to the
// private print scheduler's capture queue (skipped, saying why, without root).
// With --figures=FILE each p95 against its target goes into FILE as a JSON line of the bench table
// (scripts/bench-report.mjs).
//   node sell_screen_bench.mjs <bench-catalog qiv-pos-test> <catalogue bench store folder> [--figures=FILE]
import { appendFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser } from '../../../e2e/browser.mjs';
import { copySandbox, startHost } from '../../../e2e/host-launcher.mjs';
import { cupsFixtureUnavailable, startCupsFixture } from '../../../e2e/support/cups_fixture.mjs';
import { openShiftStep } from '../../../e2e/support/sell_fixture.mjs';
import { queryRows, runSteps, signInWithPin } from '../../../e2e/support/store.mjs';

const args = process.argv.slice(2);
const [executable, storeDir] = args.filter((a) => !a.startsWith('--'));
const figuresFile = args.find((a) => a.startsWith('--figures='))?.slice('--figures='.length);
if (storeDir === undefined) {
  console.error('usage: sell_screen_bench.mjs <bench-catalog qiv-pos-test> <catalogue bench store folder> [--figures=FILE]');
  process.exit(2);
}
/**
 * One p95 of the bench table: against `target` ms, else against 1.5x its raw floor. A figure with
 * both (the 20-line cart) is held to the milliseconds, its ratio printed beside it.
 */
const figure = (name, f, { raw, target }) => {
  if (figuresFile === undefined) return;
  const floor = raw === undefined ? {} : { floor: raw.p95, floorName: 'raw p95' };
  const goal = target !== undefined ? { target, on: 'value' } : raw !== undefined ? { target: 1.5, on: 'ratio' } : {};
  appendFileSync(figuresFile, `${JSON.stringify({ section: 'selling screen', figure: `${name} p95`, value: f.p95, unit: 'ms', ...floor, ...goal })}\n`);
};
const CASHIER = { name: 'Cashier 1', pin: '1739' };
const QUEUE = 'counter-receipts';
/**
 * Forty of each per cart size and side: as many as a p95 needs, and no more. A sale's cart is
 * filled a scan at a time, so the 100-line sales, which only show how the time grows and carry
 * no target, are five a side, and the printed sales are those of the 20-line target alone.
 * QIV_BENCH_SELL_SCALE below 1 runs fewer (a quick look while working on it).
 */
const scale = Number(process.env.QIV_BENCH_SELL_SCALE ?? 1);
const SCANS = Math.max(5, Math.round(40 * scale));
const salesOf = (size) => Math.max(3, Math.round((size >= 100 ? 5 : 40) * scale));

const percentile = (sorted, q) => sorted[Math.max(Math.ceil(q * sorted.length), 1) - 1];
function figures(samples) {
  const s = [...samples].sort((a, b) => a - b);
  return { p50: percentile(s, 0.5), p95: percentile(s, 0.95), max: s[s.length - 1] };
}
const ms = (v) => (v === undefined ? '-' : v.toFixed(1)).padStart(7);
const row = (label, f, target, met) =>
  console.log(`${label.padEnd(34)} ${ms(f.p50)} ${ms(f.p95)} ${ms(f.max)}  ${target.padStart(22)} ${met === undefined ? '   -' : met ? ' yes' : '  NO'}`);
const header = () => console.log(`${'case'.padEnd(34)} ${'p50'.padStart(7)} ${'p95'.padStart(7)} ${'max'.padStart(7)}  ${'p95 target'.padStart(22)}  met`);

/** In the page: the keydown stamps, and a watch that resolves once its marks are painted. */
function installProbe() {
  window.__bench = { keyAt: 0 };
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === 'F9') window.__bench.keyAt = e.timeStamp;
  }, true);
  /** Resolves with the time of the first frame where each check (in order) holds. */
  window.__bench.watch = (checks) =>
    new Promise((resolve) => {
      const times = [];
      let pending = false;
      const look = () => {
        if (pending || times.length === checks.length || !checks[times.length]()) return;
        pending = true;
        // The frame's callbacks run before it is painted: what holds now is in that frame.
        requestAnimationFrame(() => {
          const at = performance.now();
          while (times.length < checks.length && checks[times.length]()) times.push(at);
          pending = false;
          if (times.length === checks.length) {
            observer.disconnect();
            resolve({ keyAt: window.__bench.keyAt, times });
          } else look();
        });
      };
      const observer = new MutationObserver(look);
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
}

/** Arms a watch in the page for a scan: a new row, then its Amount; answers it unresolved. */
function armScan(page) {
  return page.evaluate(() => {
    const rows = () => [...document.querySelectorAll('[data-testid="cart-row"]')];
    const before = new Set(rows());
    const added = () => rows().find((r) => !before.has(r));
    window.__bench.done = window.__bench.watch([
      () => added() !== undefined,
      () => /\d/.test(added()?.querySelector('[data-testid="line-amount"]')?.textContent ?? ''),
    ]).then((r) => {
      added().dataset.benchNew = '';
      return r;
    });
  });
}

/** A scan as a scanner types it; `entered` is called as Enter goes down. */
async function scanUntilPriced(page, code, entered = () => {}) {
  await armScan(page);
  await page.keyboard.type(code, { delay: 8 });
  entered();
  await page.keyboard.press('Enter');
  const { keyAt, times } = await page.evaluate(() => window.__bench.done);
  return { t1: times[0] - keyAt, t2: times[1] - keyAt };
}

/** Takes the new line out again (not timed), so that the next scan meets the same cart. */
async function removeNewLine(page, lines) {
  await page.locator('[data-bench-new] td').first().click();
  await page.keyboard.press('Delete');
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="cart-row"]').length === n, lines);
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
}

async function sell(page) {
  await page.evaluate(() => {
    const banner = () => document.querySelector('[data-testid="sale-banner"]')?.textContent ?? '';
    const before = banner();
    window.__bench.done = window.__bench.watch([() => banner() !== '' && banner() !== before]);
  });
  await page.keyboard.press('F9');
  const { keyAt, times } = await page.evaluate(() => window.__bench.done);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cart-row"]').length === 0);
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  return times[0] - keyAt;
}

/**
 * Every command the page sends goes through Node: its reads are kept, to be sent again one after
 * another (timing them as they answer would count their waits behind each other), and its plans
 * are timed there to the host's answer. `take()` answers what came since the last take.
 */
async function routeThroughNode(page, host) {
  let reads = [];
  let batchMs = 0;
  await page.route(`${host.origin}/ipc/**`, async (route) => {
    const request = route.request();
    const command = new URL(request.url()).pathname.split('/').pop();
    // Kept as it is sent: a search typed before Enter and answered after it belongs to the keys,
    // not to the scan, and a take() at Enter leaves it out.
    if (command === 'db_query') reads.push(request.postData());
    const began = performance.now();
    const answer = await fetch(request.url(), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Qiv-Token': host.token },
      body: request.postData(),
    });
    const body = Buffer.from(await answer.arrayBuffer());
    if (command === 'db_batch') batchMs += performance.now() - began;
    // A request the page gave up on (it left the screen) needs no answer.
    await route.fulfill({ status: answer.status, contentType: answer.headers.get('content-type') ?? 'application/json', body }).catch(() => {});
  });
  return {
    take() {
      const taken = { reads, batchMs };
      [reads, batchMs] = [[], 0];
      return taken;
    },
    off: () => page.unroute(`${host.origin}/ipc/**`),
  };
}

/** The reads sent again from Node, one after another: their summed time. */
async function readsAlone(host, reads) {
  const began = performance.now();
  for (const body of reads) {
    const answer = await fetch(`${host.origin}/ipc/db_query`, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Qiv-Token': host.token }, body });
    await answer.arrayBuffer();
  }
  return performance.now() - began;
}

/** Codes of products in stock with no prompt on a scan (no prescription, not controlled). */
const POOL = 1_000;
async function sellableCodes(host, count) {
  const rows = await queryRows(
    host,
    'SELECT min(pb.code) FROM product_barcodes pb JOIN products p ON p.id = pb.product_id JOIN product_units u ON u.id = pb.unit_id ' +
      'WHERE pb.deleted_at IS NULL AND p.deleted_at IS NULL AND p.is_active = 1 AND p.rx_required = 0 AND p.controlled = 0 ' +
      'AND u.deleted_at IS NULL AND u.can_sell = 1 AND (SELECT coalesce(sum(bb.qty_on_hand), 0) FROM batches b ' +
      "JOIN batch_balances bb ON bb.batch_id = b.id WHERE b.product_id = p.id AND b.status = 'active' AND b.deleted_at IS NULL " +
      'AND b.expiry > ?) >= 30 * u.factor GROUP BY p.id ORDER BY p.id LIMIT ?',
    [Date.now() + 90 * 86_400_000, count],
  );
  if (rows.length < count) throw new Error(`only ${rows.length} products to scan, ${count} wanted`);
  return rows.map(([code]) => String(code));
}

/** Serves a copy of the store with the cashier's shift open; answers the host and a signed-in page. */
async function openSellingScreen(browser, { cupsServer } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'qiv-sell-bench-'));
  // The database, the machine key that opens it and the facts of the PC that made it; the rest
  // (sockets, settings) is the run's own.
  const dirs = copySandbox(join(storeDir, 'sandbox'), root);
  const host = await startHost({ executable, dirs, ...(cupsServer ? { cupsServer } : {}) });
  const page = await browser.context.newPage();
  await page.addInitScript(installProbe);
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname !== '/', { timeout: 60_000 });
  const [[storeId]] = await queryRows(host, 'SELECT store_id FROM store');
  const [[userId]] = await queryRows(host, 'SELECT id FROM users WHERE name = ?', [CASHIER.name]);
  const [[pcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  await runSteps(host, [
    { sql: 'UPDATE devices SET auto_print = ?, printer_name = ? WHERE id = ?', params: [cupsServer ? 1 : 0, cupsServer ? QUEUE : '', pcId] },
    {
      sql: 'UPDATE store SET auto_print = ?, setup_completed_at = coalesce(setup_completed_at, ?) WHERE store_id = ?',
      params: [cupsServer ? 1 : 0, Date.now(), storeId],
    },
    openShiftStep(storeId, userId, pcId, Date.now() - 60_000),
  ]);
  await page.goto(`${host.origin}/`);
  await signInWithPin(page, CASHIER);
  await page.waitForURL((url) => url.pathname === '/app/sell', { timeout: 60_000 });
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  const close = async () => {
    await page.close();
    await host.stop();
    rmSync(root, { recursive: true, force: true });
  };
  return { host, page, close };
}

/** Fills the cart with `codes` (not timed). */
async function fill(page, codes, from = 0) {
  for (const [i, code] of codes.entries()) {
    await page.keyboard.insertText(code);
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="cart-row"]').length === n, from + i + 1);
  }
  await page.waitForFunction(() =>
    [...document.querySelectorAll('[data-testid="line-amount"]')].every((cell) => /\d/.test(cell.textContent ?? '')),
  );
}

async function scanBench(browser) {
  const { host, page, close } = await openSellingScreen(browser);
  try {
    const codes = await sellableCodes(host, POOL);
    const [cartCodes, scanCodes] = [codes.slice(0, 100), codes.slice(100, 100 + SCANS)];
    console.log(`== sell screen: scan -> line painted, ${SCANS} scans per cart (t1 target p95 <= 50 ms; t2 <= 100 ms at 20 lines and <= 1.5x raw)`);
    header();
    let lines = 0;
    for (const size of [0, 20, 100]) {
      await fill(page, cartCodes.slice(lines, size), lines);
      lines = size;
      const t1 = [];
      const t2 = [];
      for (const code of scanCodes) {
        const t = await scanUntilPriced(page, code);
        t1.push(t.t1);
        t2.push(t.t2);
        await removeNewLine(page, lines);
      }
      const raw = [];
      const node = await routeThroughNode(page, host);
      for (const code of scanCodes) {
        await scanUntilPriced(page, code, () => node.take());
        raw.push(await readsAlone(host, node.take().reads));
        await removeNewLine(page, lines);
      }
      await node.off();
      const [f1, f2, fr] = [figures(t1), figures(t2), figures(raw)];
      row(`${size} lines: t1 row painted`, f1, '50 ms', f1.p95 <= 50);
      const bound = size === 20 ? Math.min(100, 1.5 * fr.p95) : 1.5 * fr.p95;
      row(`${size} lines: t2 Amount painted`, f2, `${size === 20 ? '100 ms, ' : ''}1.5x raw = ${(1.5 * fr.p95).toFixed(1)}`, f2.p95 <= bound);
      row(`${size} lines: raw lookup + quote`, fr, '', undefined);
      figure(`scan -> row painted, ${size} lines`, f1, { target: 50 });
      figure(`scan -> Amount painted, ${size} lines`, f2, { raw: fr, target: size === 20 ? 100 : undefined });
    }
  } finally {
    await close();
  }
}

async function saleBench(browser, label, { cupsServer, raw = true, sizes = [1, 20, 100] } = {}) {
  const { host, page, close } = await openSellingScreen(browser, { cupsServer });
  try {
    // Each sale takes the next products of the pool, so that none runs short.
    const codes = await sellableCodes(host, POOL);
    let next = 0;
    const cart = (size) => {
      if (next + size > codes.length) next = 0;
      next += size;
      return codes.slice(next - size, next);
    };
    const counts = sizes.map((size) => `${salesOf(size)} of ${size} line${size === 1 ? '' : 's'}`).join(', ');
    console.log(`== sell screen: F9 -> banner painted, ${counts}, ${label} (target p95 <= 200 ms at 20 lines and <= 1.5x raw completeSale)`);
    header();
    for (const size of sizes) {
      const sales = salesOf(size);
      const page_ = [];
      for (let i = 0; i < sales; i += 1) {
        await fill(page, cart(size));
        page_.push(await sell(page));
      }
      if (!raw) {
        const f = figures(page_);
        row(`${size} lines: F9 -> banner`, f, size === 20 ? '200 ms' : '-', size === 20 ? f.p95 <= 200 : undefined);
        figure(`F9 -> banner, ${size} lines, ${label}`, f, { target: size === 20 ? 200 : undefined });
        continue;
      }
      const whole = [];
      const batch = [];
      const node = await routeThroughNode(page, host);
      for (let i = 0; i < sales; i += 1) {
        await fill(page, cart(size));
        node.take();
        await sell(page);
        const { reads, batchMs } = node.take();
        whole.push((await readsAlone(host, reads)) + batchMs);
        batch.push(batchMs);
      }
      await node.off();
      const [f, fw, fb] = [figures(page_), figures(whole), figures(batch)];
      const bound = size === 20 ? Math.min(200, 1.5 * fw.p95) : 1.5 * fw.p95;
      row(`${size} lines: F9 -> banner`, f, `${size === 20 ? '200 ms, ' : ''}1.5x raw = ${(1.5 * fw.p95).toFixed(1)}`, f.p95 <= bound);
      row(`${size} lines: raw completeSale`, fw, '', undefined);
      row(`${size} lines: raw db_batch alone`, fb, '', undefined);
      figure(`F9 -> banner, ${size} lines, ${label}`, f, { raw: fw, target: size === 20 ? 200 : undefined });
    }
  } finally {
    await close();
  }
}

const browser = await launchBrowser();
try {
  await scanBench(browser);
  await saleBench(browser, 'auto print off');
  const unavailable = cupsFixtureUnavailable();
  if (unavailable) {
    console.log(`== sell screen: F9 -> banner with the capture queue: skipped (${unavailable})`);
  } else {
    const cups = await startCupsFixture({ queues: [QUEUE] });
    try {
      await saleBench(browser, 'auto print to the capture queue', { cupsServer: cups.socket, raw: false, sizes: [20] });
    } finally {
      await cups.stop();
    }
  }
  console.log('(milliseconds; raw = the reads the page sent, sent again from Node one after another, plus its plan timed from Node)');
} finally {
  await browser.close();
}
