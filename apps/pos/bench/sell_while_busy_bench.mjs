// The selling screen in Debian's Chromium on a copy of the year-long store while the program is
// busy: scan -> row painted and F9 -> banner painted first on the idle program, then again while
// the year's reports, the shell's badges and its polls run on the same program, without pause,
// from Node. The busy figures are set against the idle ones of the same run (target: p95 at most
// 1.2x). The load is what the page sends for them: every db_query call the reports benchmark
// recorded on this store for the year's reports, each report's calls in turn as the page sends
// them, and the badges' calls (recordings whose names hold lowStockCount, countExpiring or reorder),
// each kind in a loop of its own; the polls are cloud_status and lan_status once a second. The
// scanned products are given barcodes on the served copy first: the year store's have none.
// With --figures=FILE each busy p95 against its idle p95 goes into FILE as a JSON line of the bench
// table (scripts/bench-report.mjs). QIV_BENCH_BUSY_SCALE below 1 runs fewer scans and sales.
//   node sell_while_busy_bench.mjs <qiv-pos-test> <year store folder> [--figures=FILE]
import { appendFileSync, existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser } from '../../../e2e/browser.mjs';
import { queryRows, runSteps } from '../../../e2e/support/store.mjs';
import { figures, fill, openSellingScreen, removeNewLine, scanUntilPriced, sell, sellableCodes } from './sell_screen_probe.mjs';

const args = process.argv.slice(2);
const [executable, storeDir] = args.filter((a) => !a.startsWith('--'));
const figuresFile = args.find((a) => a.startsWith('--figures='))?.slice('--figures='.length);
if (storeDir === undefined) {
  console.error('usage: sell_while_busy_bench.mjs <qiv-pos-test> <year store folder> [--figures=FILE]');
  process.exit(2);
}
const TARGET = 1.2;
const scale = Number(process.env.QIV_BENCH_BUSY_SCALE ?? 1);
const SCANS = Math.max(5, Math.round(40 * scale));
const SALES = Math.max(3, Math.round(40 * scale));
const POLL_EVERY_MS = 1_000;

/** The recorded db_query calls of the cases whose names `pick` takes, one list per case. */
function recordedReads(pick) {
  const folder = join(storeDir, 'recorded');
  if (!existsSync(folder)) return [];
  const cases = [];
  for (const file of readdirSync(folder).filter((f) => f.endsWith('.json'))) {
    for (const c of JSON.parse(readFileSync(join(folder, file), 'utf8')).cases ?? []) {
      if (!pick(c.name)) continue;
      const reads = c.runs.flat().filter((call) => call.kind === 'query');
      if (reads.length > 0) cases.push({ name: c.name, reads });
    }
  }
  return cases;
}

/**
 * The year store's products carry no barcodes (its searches are by name): on the copy served
 * here the first `count` products that sell without a prompt and hold stock for the scans get
 * one each, on their smallest selling unit, so that a scan finds them as a scanner's would.
 */
async function labelSellableProducts(host, count) {
  const rows = await queryRows(
    host,
    'SELECT p.id, p.store_id, (SELECT u.id FROM product_units u WHERE u.product_id = p.id AND u.deleted_at IS NULL AND u.can_sell = 1 ' +
      'ORDER BY u.factor, u.id LIMIT 1) FROM products p WHERE p.deleted_at IS NULL AND p.is_active = 1 AND p.rx_required = 0 ' +
      'AND p.controlled = 0 AND NOT EXISTS (SELECT 1 FROM product_barcodes pb WHERE pb.product_id = p.id AND pb.deleted_at IS NULL) ' +
      "AND (SELECT coalesce(sum(bb.qty_on_hand), 0) FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id WHERE b.product_id = p.id " +
      "AND b.status = 'active' AND b.deleted_at IS NULL AND b.expiry > ?) >= 30 * (SELECT min(u.factor) FROM product_units u " +
      'WHERE u.product_id = p.id AND u.deleted_at IS NULL AND u.can_sell = 1) ORDER BY p.id LIMIT ?',
    [Date.now() + 90 * 86_400_000, count],
  );
  const now = Date.now();
  await runSteps(
    host,
    rows
      .filter(([, , unitId]) => unitId !== null)
      .map(([productId, storeId, unitId], i) => ({
        sql: 'INSERT INTO product_barcodes (id, store_id, product_id, unit_id, code, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
        params: [`${productId}-bench`, storeId, productId, unitId, `29900${String(i).padStart(8, '0')}`, now, now],
      })),
  );
}

/** Sends `reads` in turn, over and over, until stopped; answers how many went. */
function loop(host, cases, pauseMs = 0) {
  let running = true;
  let sent = 0;
  const done = (async () => {
    while (running) {
      for (const c of cases) {
        for (const call of c.reads) {
          if (!running) return;
          const body = call.command === undefined ? { sql: call.sql, params: call.params, method: call.method } : {};
          const answer = await fetch(`${host.origin}/ipc/${call.command ?? 'db_query'}`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Qiv-Token': host.token },
            body: JSON.stringify(body),
          });
          await answer.arrayBuffer();
          sent += 1;
        }
      }
      if (pauseMs > 0) await new Promise((wake) => setTimeout(wake, pauseMs));
    }
  })();
  return {
    async stop() {
      running = false;
      await done;
      return sent;
    },
  };
}

/** Scan -> row painted for each code, the cart empty before each; answers the times. */
async function scans(page, codes) {
  const times = [];
  for (const code of codes) {
    times.push((await scanUntilPriced(page, code)).t1);
    await removeNewLine(page, 0);
  }
  return times;
}

/** F9 -> banner painted for one-line sales of `codes`; answers the times. */
async function sales(page, codes) {
  const times = [];
  for (const code of codes) {
    await fill(page, [code]);
    times.push(await sell(page));
  }
  return times;
}

const ms = (v) => v.toFixed(1).padStart(8);
function report(name, idle, busy) {
  const [fi, fb] = [figures(idle), figures(busy)];
  const ratio = fb.p95 / fi.p95;
  console.log(`${name.padEnd(30)} ${ms(fi.p50)} ${ms(fi.p95)} ${ms(fb.p50)} ${ms(fb.p95)} ${ratio.toFixed(2).padStart(6)}x ${`${TARGET}x`.padStart(6)}  ${ratio <= TARGET ? 'yes' : 'NO'}`);
  if (figuresFile !== undefined) {
    appendFileSync(
      figuresFile,
      `${JSON.stringify({ section: 'selling screen, busy year store', figure: `${name} p95 while busy`, value: fb.p95, unit: 'ms', floor: fi.p95, floorName: 'idle program p95', target: TARGET, on: 'ratio' })}\n`,
    );
  }
}

const reports = recordedReads((name) => /\(year\)$/.test(name));
const badges = recordedReads((name) => /lowStockCount|countExpiring|reorder/i.test(name) && !/\((today|month)\)$/.test(name));
if (reports.length === 0) {
  console.error(`no recorded year reports in ${join(storeDir, 'recorded')}: the page benchmarks on the year store record them`);
  process.exit(1);
}
const polls = [{ name: 'shell polls', reads: [{ command: 'cloud_status' }, { command: 'lan_status' }] }];

const browser = await launchBrowser();
try {
  const { host, page, close } = await openSellingScreen(browser, { executable, storeDir });
  try {
    await labelSellableProducts(host, SCANS + SALES);
    const codes = await sellableCodes(host, SCANS + SALES);
    const [scanCodes, saleCodes] = [codes.slice(0, SCANS), codes.slice(SCANS)];
    console.log(`== the load: ${reports.length} year reports (${reports.reduce((n, c) => n + c.reads.length, 0)} reads a round), ` +
      `${badges.length} badge reads recorded, cloud_status and lan_status every ${POLL_EVERY_MS} ms`);
    const idle = { scans: await scans(page, scanCodes), sales: await sales(page, saleCodes) };
    const load = [loop(host, reports), ...(badges.length > 0 ? [loop(host, badges)] : []), loop(host, polls, POLL_EVERY_MS)];
    // The load under way before the first timed key.
    await new Promise((wake) => setTimeout(wake, 2_000));
    const busy = { scans: await scans(page, scanCodes), sales: await sales(page, saleCodes) };
    const sent = await Promise.all(load.map((l) => l.stop()));
    console.log(`== selling screen on the year store, idle and busy: ${SCANS} scans and ${SALES} one-line sales each (target: busy p95 at most ${TARGET}x idle)`);
    console.log(`${'case'.padEnd(30)} ${'idle p50'.padStart(8)} ${'idle p95'.padStart(8)} ${'busy p50'.padStart(8)} ${'busy p95'.padStart(8)} ${'ratio'.padStart(7)} ${'target'.padStart(6)}  met`);
    report('scan -> row painted', idle.scans, busy.scans);
    report('F9 -> banner painted', idle.sales, busy.sales);
    console.log(`(milliseconds; the load sent ${sent.join(' + ')} calls while the busy side ran)`);
  } finally {
    await close();
  }
} finally {
  await browser.close();
}
