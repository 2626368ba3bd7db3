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
import { appendFileSync } from 'node:fs';

import { launchBrowser } from '../../../e2e/browser.mjs';
import { cupsFixtureUnavailable, startCupsFixture } from '../../../e2e/support/cups_fixture.mjs';
import { fill, figures, openSellingScreen as openScreen, POOL, removeNewLine, scanUntilPriced, sell, sellableCodes } from './sell_screen_probe.mjs';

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
const QUEUE = 'counter-receipts';
const openSellingScreen = (browser, { cupsServer } = {}) => openScreen(browser, { executable, storeDir, cupsServer, queue: QUEUE });
/**
 * Forty of each per cart size and side: as many as a p95 needs, and no more. A sale's cart is
 * filled a scan at a time, so the 100-line sales, which only show how the time grows and carry
 * no target, are five a side, and the printed sales are those of the 20-line target alone.
 * QIV_BENCH_SELL_SCALE below 1 runs fewer (a quick look while working on it).
 */
const scale = Number(process.env.QIV_BENCH_SELL_SCALE ?? 1);
const SCANS = Math.max(5, Math.round(40 * scale));
const salesOf = (size) => Math.max(3, Math.round((size >= 100 ? 5 : 40) * scale));

const ms = (v) => (v === undefined ? '-' : v.toFixed(1)).padStart(7);
const row = (label, f, target, met) =>
  console.log(`${label.padEnd(34)} ${ms(f.p50)} ${ms(f.p95)} ${ms(f.max)}  ${target.padStart(22)} ${met === undefined ? '   -' : met ? ' yes' : '  NO'}`);
const header = () => console.log(`${'case'.padEnd(34)} ${'p50'.padStart(7)} ${'p95'.padStart(7)} ${'max'.padStart(7)}  ${'p95 target'.padStart(22)}  met`);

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
