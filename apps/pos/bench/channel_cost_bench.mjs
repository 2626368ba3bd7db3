// What one call of the command channel costs, `app_info` (it reads nothing), timed as the page
// sees it, each beside its floor, a small static file fetched from the same host by the same
// browser:
//   - in Debian's Chromium on the serve host: `fetch` of POST /ipc/app_info, its JSON read;
//   - in the window (WebKitGTK on a private Xvfb screen): the message handler's postMessage,
//     beside `fetch` of a small file over the app's own scheme (skipped, saying why, when no
//     private screen can be opened);
//   - from Node, the page benchmarks' client (connections kept open, see
//     e2e/kept-alive-client.mjs) and Node's own fetch, beside the Chromium figure: what the page
//     benchmarks' client adds to every case they time.
// Calls alternate with the floor's fetches, one at a time, after a warm-up.
//   node channel_cost_bench.mjs <qiv-pos-test> <built page folder (ui-dist)> [--figures=FILE]
import { spawn } from 'node:child_process';
import { appendFileSync, existsSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser } from '../../../e2e/browser.mjs';
import { makeSandbox, sandboxEnv, startHost } from '../../../e2e/host-launcher.mjs';
import { keptAliveFetch } from '../../../e2e/kept-alive-client.mjs';

const args = process.argv.slice(2);
const [executable, dist] = args.filter((a) => !a.startsWith('--'));
const figuresFile = args.find((a) => a.startsWith('--figures='))?.slice('--figures='.length);
if (dist === undefined) {
  console.error('usage: channel_cost_bench.mjs <qiv-pos-test> <built page folder (ui-dist)> [--figures=FILE]');
  process.exit(2);
}
/** Timed calls of each kind (after WARM_UP of each). */
const CALLS = Number(process.env.QIV_BENCH_CHANNEL_CALLS ?? 400);
const WARM_UP = 50;
const TARGET = 1.3;

const figure = (row) => {
  if (figuresFile !== undefined) appendFileSync(figuresFile, `${JSON.stringify({ section: 'command channel', unit: 'ms', ...row })}\n`);
};
const percentile = (sorted, q) => sorted[Math.max(Math.ceil(q * sorted.length), 1) - 1];
const summary = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return { p50: percentile(sorted, 0.5), p95: percentile(sorted, 0.95), mean: sorted.reduce((sum, v) => sum + v, 0) / sorted.length };
};
const ms = (v) => v.toFixed(3).padStart(8);
const line = (what, s, floor) =>
  console.log(`  ${what.padEnd(58)} p50 ${ms(s.p50)}  p95 ${ms(s.p95)}${floor === undefined ? '' : `  p50 ratio ${(s.p50 / floor.p50).toFixed(2)}x`}`);

/**
 * Runs in the page: `call()` and `floor()` alternately, each timed alone; answers both sides'
 * samples. Written as a string so that the window's probe and Chromium run the same code.
 */
const MEASURE = `
const timed = async (run) => { const t0 = performance.now(); await run(); return performance.now() - t0; };
const calls = [], floors = [];
for (let i = 0; i < WARMUP + CALLS; i += 1) {
  const c = await timed(call), f = await timed(floor);
  if (i >= WARMUP) { calls.push(c); floors.push(f); }
}
return { calls, floors };
`.replaceAll('WARMUP', String(WARM_UP)).replaceAll('CALLS', String(CALLS));

/** The floor's file: the smallest script or style of the built page, which the host serves under /assets/. */
const SMALL_FILE = (() => {
  const assets = join(dist, 'assets');
  const files = readdirSync(assets).filter((name) => /\.(js|css)$/.test(name));
  if (files.length === 0) throw new Error(`${assets} holds no script or style`);
  files.sort((a, b) => statSync(join(assets, a)).size - statSync(join(assets, b)).size);
  return `/assets/${files[0]}`;
})();
const SMALLEST_SCRIPT = `const small = ${JSON.stringify(SMALL_FILE)};`;

async function inChromium() {
  const host = await startHost({ executable });
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(host.url);
    await page.waitForLoadState('networkidle');
    const token = host.token;
    const result = await page.evaluate(
      `(async () => {
        ${SMALLEST_SCRIPT}
        const call = async () => {
          const res = await fetch('/ipc/app_info', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Qiv-Token': '${token}' }, body: '{}' });
          const envelope = await res.json();
          if (!('ok' in envelope)) throw new Error('app_info failed: ' + JSON.stringify(envelope));
        };
        const floor = async () => { await (await fetch(small, { cache: 'no-store' })).arrayBuffer(); };
        ${MEASURE.replace('return {', 'return { small,')}
      })()`,
    );
    return result;
  } finally {
    await browser.close();
    await host.stop();
    host.cleanup();
  }
}

async function fromNode() {
  const host = await startHost({ executable });
  const keptAlive = keptAliveFetch(host.origin);
  const headers = { 'Content-Type': 'application/json', 'X-Qiv-Token': host.token };
  const through = (send) => async () => {
    const envelope = await (await send(`${host.origin}/ipc/app_info`, { method: 'POST', headers, body: '{}' })).json();
    if (!('ok' in envelope)) throw new Error(`app_info failed: ${JSON.stringify(envelope)}`);
  };
  const sides = { keptAlive: through(keptAlive), nodeFetch: through(fetch) };
  const samples = { keptAlive: [], nodeFetch: [] };
  try {
    for (let i = 0; i < WARM_UP + CALLS; i += 1) {
      for (const [name, run] of Object.entries(sides)) {
        const t0 = performance.now();
        await run();
        if (i >= WARM_UP) samples[name].push(performance.now() - t0);
      }
    }
    return samples;
  } finally {
    keptAlive.close();
    await host.stop();
    host.cleanup();
  }
}

/** The window on a private Xvfb screen with the same measure as its probe; null and why when it cannot run. */
async function inWindow() {
  if (!existsSync('/usr/bin/xvfb-run')) return { skipped: 'xvfb-run is not installed' };
  const dirs = makeSandbox();
  const settingsFile = join(dirs.root, 'test-settings.json');
  // The probe runs once the page has loaded; it lets the page's own boot calls finish first.
  const probe = `
    await new Promise((resolve) => setTimeout(resolve, 2000));
    ${SMALLEST_SCRIPT}
    const call = async () => {
      const envelope = await window.webkit.messageHandlers.qiv.postMessage({ command: 'app_info', args: {} });
      if (!('ok' in envelope)) throw new Error('app_info failed: ' + JSON.stringify(envelope));
    };
    const floor = async () => { await (await fetch(small, { cache: 'no-store' })).arrayBuffer(); };
    ${MEASURE.replace('return {', 'return JSON.stringify({ small,').replace(/;\s*$/, ');')}`;
  writeFileSync(settingsFile, JSON.stringify({ lanBindAddress: '127.0.0.1', networkTime: { sites: [] }, window_probe: probe }));
  const env = sandboxEnv(dirs, settingsFile, {});
  // A process group of its own (xvfb-run, its screen and the program), stopped together below.
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1366x800x24', executable], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    const answer = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve({ skipped: `no probe answer within 120 s; stderr: ${stderr.slice(-400)}` }), 120_000);
      child.stdout.on('data', (d) => {
        stdout += d;
        const m = /window probe: (.*)\n/.exec(stdout);
        if (m !== null) {
          clearTimeout(timer);
          resolve(JSON.parse(m[1]));
        }
      });
      exited.then((code) => {
        clearTimeout(timer);
        resolve({ skipped: `the window exited (${code}) before its probe answered; stderr: ${stderr.slice(-400)}` });
      });
    });
    // The probe answers its figures as JSON text (the window hands back text as it is).
    if (typeof answer !== 'string') return { skipped: `the probe failed: ${answer.error ?? JSON.stringify(answer)}` };
    return JSON.parse(answer);
  } finally {
    // xvfb-run's own process group: the program is its child.
    if (child.exitCode === null) process.kill(-child.pid, 'SIGTERM');
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 10_000))]);
    rmSync(dirs.root, { recursive: true, force: true });
  }
}

console.log(`${CALLS} calls each, after ${WARM_UP} to warm up; milliseconds per call`);
const chromium = await inChromium();
const chromiumCall = summary(chromium.calls);
const chromiumFloor = summary(chromium.floors);
console.log(`Chromium, serve host (floor: fetch of ${chromium.small}, no-store)`);
line('fetch of a small static file (floor)', chromiumFloor);
line('app_info through fetch', chromiumCall, chromiumFloor);
figure({ figure: 'app_info through Chromium fetch, serve host, p50', value: chromiumCall.p50, floor: chromiumFloor.p50, floorName: 'static file fetch p50', target: TARGET, on: 'ratio' });

const node = await fromNode();
const keptAlive = summary(node.keptAlive);
const nodeFetch = summary(node.nodeFetch);
console.log("Node, serve host (beside Chromium's app_info)");
line("app_info, the page benchmarks' client (kept alive)", keptAlive, chromiumCall);
line("app_info, Node's own fetch", nodeFetch, chromiumCall);
figure({ figure: "app_info through the page benchmarks' client, p50", value: keptAlive.p50, floor: chromiumCall.p50, floorName: 'Chromium fetch p50', target: 1, on: 'ratio' });

const window = await inWindow();
if (window.skipped !== undefined) {
  console.log(`window (WebKitGTK under Xvfb): skipped, ${window.skipped}`);
} else {
  const call = summary(window.calls);
  const floor = summary(window.floors);
  console.log(`window, WebKitGTK under Xvfb (floor: fetch of ${window.small} over the app's scheme)`);
  line("fetch of a small static file over the app's scheme (floor)", floor);
  line('app_info through the message handler', call, floor);
  // The window's clock counts whole milliseconds: a call well under one reads 0 or 1, so its
  // p50 tells only on which side of a tick most calls ended (run to run, 0 against 0 or 1
  // against 1). The mean of the alternating calls, which end at every phase of the tick,
  // estimates the cost itself.
  console.log(`  means: app_info ${ms(call.mean)}, floor ${ms(floor.mean)}, ratio ${(call.mean / floor.mean).toFixed(2)}x`);
  figure({ figure: 'app_info through the window message handler, mean', value: call.mean, floor: floor.mean, floorName: 'static file fetch mean', target: TARGET, on: 'ratio' });
}
