// The first screen in Debian's Chromium, each load on a cold profile (a browser launched afresh
// on a new profile folder) and a program started afresh on its own copy of the data folder:
//   - the bytes on the wire before the screen is usable (Network.loadingFinished's
//     encodedDataLength of every file the page fetched until then, headers included; the
//     command channel's answers are not files and are left out) against the brotli size of the
//     same files, compressed from the built page the way the embedder does;
//   - the JS and CSS fetched before it against the least the first screens need (FIRST_SCREENS_ENTRY:
//     the four first screens with what they import under a router of their routes alone), built
//     by the same bundler, and beside a bundle of the libraries alone (React, React DOM, the
//     router, i18next, react-i18next, zustand);
//   - the time from navigation start to the screen's first button visible and enabled (the
//     frame it is painted in), for the first-run screen and the sign-in screen on a data folder
//     whose store exists, and the first-run screen on a brand-new folder with the store's
//     creation (the boot's startup call) apart; beside a blank page's load in the same browser
//     and the same files fetched over loopback from the same program. The first two again from
//     a program that is already running (it served the page once before), each load still in
//     a new browser.
// Each time is given at p50 and p95 over the loads, with where it went: the first script's
// bytes fetched, that script parsed and run up to the boot's first command, the boot's commands
// (how many, in how many rounds), and the rest up to the frame the screen is painted in (where
// the first script only sends the boot's first commands, the rest holds the preloaded scripts'
// parse and run, whatever of it the commands did not cover). The size of the first script (the one the entry document names, and the scripts it preloads) is
// printed beside the first screens' own bundle.
// Whatever the page's split, everything comes from what the browser fetched and the built page.
//   node first_screen_bench.mjs <qiv-pos-test> <built page folder (ui-dist)> [--figures=FILE]
// --figures appends the target figures as JSON lines for the run's closing table
// (scripts/bench-report.mjs).
import { appendFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { request as httpRequest, createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { brotliCompressSync, constants as zlib } from 'node:zlib';

import { launchBrowser } from '../../../e2e/browser.mjs';
import { copySandbox, makeSandbox, startHost } from '../../../e2e/host-launcher.mjs';
import { DEFAULT_OWNER, setUpStore } from '../../../e2e/support/store.mjs';
import { coveredTime } from './covered_time.mjs';

const args = process.argv.slice(2);
const [executable, distArg] = args.filter((a) => !a.startsWith('--'));
const figuresFile = args.find((a) => a.startsWith('--figures='))?.slice('--figures='.length);
/** --year=FOLDER: a kept one-year store (its sandbox/ inside), whose sign-in screen is timed too. */
const yearStore = args.find((a) => a.startsWith('--year='))?.slice('--year='.length);
if (distArg === undefined) {
  console.error('usage: first_screen_bench.mjs <qiv-pos-test> <built page folder> [--figures=FILE]');
  process.exit(2);
}
const figure = (row) => {
  if (figuresFile !== undefined) appendFileSync(figuresFile, `${JSON.stringify({ section: 'first screen', ...row })}\n`);
};
const dist = resolve(distArg);
const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), '../ui');
/** QIV_BENCH_FIRST_SCREEN_LOADS: loads per screen (20 by default); the figures are their medians, times also their p95. */
const LOADS = Math.max(1, Number(process.env.QIV_BENCH_FIRST_SCREEN_LOADS ?? 20));
/**
 * Loads of the one-year store's sign-in screen: each runs the boot's check over the whole 3 GB
 * file and backs it up at its close, about a minute a load: twenty took 16 of the section's 21
 * minutes. The boot section times sign-in on that store again.
 */
const YEAR_LOADS = Math.min(LOADS, 5);
const TARGET_MS = 150;
const TARGET_RATIO = 1.1;

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 === 1 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
/** Nearest rank. */
const p95 = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.max(Math.ceil(0.95 * s.length), 1) - 1];
};
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const msText = (v) => `${v.toFixed(1)} ms`;

// ---- floors from the built page and the bundler -------------------------------------------------

/** The built file a path of the page is answered with (the entry document for any other path). */
function distFile(pathname) {
  const file = join(dist, decodeURIComponent(pathname));
  return pathname !== '/' && existsSync(file) && statSync(file).isFile() ? file : join(dist, 'index.html');
}

/** Brotli at the embedder's settings: quality 9, the default window, generic mode. */
const brotliSize = (file) =>
  brotliCompressSync(readFileSync(file), {
    params: { [zlib.BROTLI_PARAM_QUALITY]: 9, [zlib.BROTLI_PARAM_LGWIN]: 22, [zlib.BROTLI_PARAM_MODE]: zlib.BROTLI_MODE_GENERIC },
  }).length;

const isScriptOrSheet = (path) => ['.js', '.mjs', '.css'].includes(extname(path));

/** The scripts the entry document names: its module script first, then what it preloads. */
function entryScripts() {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const module = [...html.matchAll(/<script[^>]*type="module"[^>]*src="([^"]+)"/g)].map((m) => m[1]);
  const preloaded = [...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g)].map((m) => m[1]);
  if (module.length !== 1) throw new Error(`the entry document names ${module.length} module scripts`);
  return [...module, ...preloaded];
}

/**
 * The floor of the first script: the least the first screens need. The four screens the page
 * opens on (boot, first run, sign-in, lock) from their own files, with the UI kit's parts,
 * the services and the libraries they import, the first screens' message sections and the
 * page's set-up (fonts, style sheet, error reporting, the boot started ahead), under a router of
 * their four routes alone: no other route, area screen, table, chart or form.
 */
const FIRST_SCREENS_FLOOR = 'the four first screens alone (boot, first run, sign-in, lock: their kit parts, services and libraries, their routes only)';
const FIRST_SCREENS_ENTRY = `
import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './kit/styles.css';
import { createRootRoute, createRoute, createRouter, Outlet, RouterProvider, useNavigate } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { startBootAhead } from './boot';
import { PendingView } from './frame/router/PendingView';
import { RouteErrorView } from './frame/router/RouteErrorView';
import { listenForClientErrors } from './frame/shell/client_error';
import { BootScreen } from './screens/BootScreen';
import { StartScreen } from './screens/FirstRunScreen';
import { LoginScreen } from './screens/LoginScreen';
import { LockScreen } from './screens/LockScreen';
import { DEFAULT_THEME } from './kit/theme/themes';
import { messages } from './i18n/i18n';

listenForClientErrors(window);
document.documentElement.setAttribute('data-qiv-theme', DEFAULT_THEME);
if (window.location.pathname === '/') startBootAhead();
function useReplaceTo() {
  const navigate = useNavigate();
  return (to) => void navigate({ to, replace: true });
}
const rootRoute = createRootRoute({ component: Outlet });
const screen = (path, Screen) =>
  createRoute({ getParentRoute: () => rootRoute, path, component: () => <Screen navigate={useReplaceTo()} /> });
const router = createRouter({
  routeTree: rootRoute.addChildren([screen('/', BootScreen), screen('/start', StartScreen), screen('/login', LoginScreen), screen('/lock', LockScreen)]),
  defaultPendingComponent: PendingView,
  defaultErrorComponent: RouteErrorView,
});
createRoot(document.getElementById('root')).render(
  <StrictMode>
    <I18nextProvider i18n={messages}>
      <RouterProvider router={router} />
    </I18nextProvider>
  </StrictMode>,
);
`;

/** Each library whole: a namespace kept alive keeps every export. */
const LIBRARIES_ENTRY = `
import * as react from 'react';
import * as reactDom from 'react-dom';
import * as reactDomClient from 'react-dom/client';
import * as router from '@tanstack/react-router';
import * as i18next from 'i18next';
import * as reactI18next from 'react-i18next';
import * as zustand from 'zustand';
window.__libraries = [react, reactDom, reactDomClient, router, i18next, reactI18next, zustand];
`;

/**
 * Builds `source` with the page's own bundler settings into a temporary folder: the bytes of the
 * JS and CSS that load with it (its chunk and what that imports statically; no lazy chunk).
 */
async function bundleBytes(name, source) {
  const vite = await import(pathToFileURL(join(uiDir, 'node_modules/vite/dist/node/index.js')).href);
  // Named as a file of the page's folder, so that its imports resolve as the page's do.
  const id = join(uiDir, `__first_screen_floor_${name}.tsx`);
  const outDir = mkdtempSync(join(tmpdir(), 'qiv-first-screen-floor-'));
  try {
    await vite.build({
      root: uiDir,
      configFile: join(uiDir, 'vite.config.ts'),
      logLevel: 'silent',
      plugins: [
        {
          name: 'first-screen-floor-entry',
          enforce: 'pre',
          resolveId: (spec) => (spec === id ? id : null),
          load: (spec) => (spec === id ? source : null),
        },
      ],
      build: { outDir, emptyOutDir: true, manifest: 'manifest.json', rolldownOptions: { input: id } },
    });
    const manifest = JSON.parse(readFileSync(join(outDir, 'manifest.json'), 'utf8'));
    const files = new Set();
    const visit = (key) => {
      const chunk = manifest[key];
      if (files.has(chunk.file)) return;
      files.add(chunk.file);
      for (const css of chunk.css ?? []) files.add(css);
      for (const next of chunk.imports ?? []) visit(next);
    };
    visit(Object.keys(manifest).find((key) => manifest[key].isEntry));
    return [...files].filter(isScriptOrSheet).reduce((n, file) => n + statSync(join(outDir, file)).size, 0);
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

// ---- one load --------------------------------------------------------------------------------

/** In the page, from its first script on: resolves at the first frame with the wanted button usable. */
function watchUsable(label) {
  const find = () => [...document.querySelectorAll('main button')].find((b) => b.textContent.includes(label));
  const usable = (el) =>
    el !== undefined && !el.disabled && el.getAttribute('aria-disabled') !== 'true' &&
    el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  let resolveDone;
  window.__firstScreen = new Promise((r) => (resolveDone = r));
  let pending = false;
  let done = false;
  const look = () => {
    if (pending || done || !usable(find())) return;
    pending = true;
    // The frame's callbacks run before it is painted: what holds now is in that frame.
    requestAnimationFrame(() => {
      pending = false;
      if (!usable(find())) return;
      done = true;
      observer.disconnect();
      const at = performance.now();
      const resources = performance.getEntriesByType('resource').map((e) => ({
        url: e.name,
        start: e.startTime,
        end: e.responseEnd,
        duration: e.responseEnd - e.startTime,
      }));
      resolveDone({ at, resources });
    });
  };
  const observer = new MutationObserver(look);
  observer.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
}

const withoutFragment = (url) => url.split('#')[0];
const isCommand = (url) => new URL(url).pathname.startsWith('/ipc/');

/**
 * Where a load's time went, from its resource timings: the page's scripts fetched, then parsed
 * and run up to the first command, the commands until the screen (calls and rounds: a round is
 * the calls sent while another was in flight), and the rest up to the painted frame.
 */
function phasesOf(resources, at) {
  const commands = resources.filter((r) => isCommand(r.url) && r.start <= at).sort((a, b) => a.start - b.start);
  const firstCommand = commands[0]?.start ?? at;
  const scripts = resources.filter((r) => isPageFile(r.url) && extname(new URL(r.url).pathname) === '.js' && r.start <= firstCommand);
  const scriptsFetched = Math.max(0, ...scripts.map((r) => r.end));
  let rounds = 0;
  let roundEnd = -Infinity;
  for (const c of commands) {
    if (c.start >= roundEnd) rounds += 1;
    roundEnd = c.start >= roundEnd ? c.end : Math.max(roundEnd, c.end);
  }
  const commandsEnd = Math.max(firstCommand, ...commands.map((c) => Math.min(c.end, at)));
  return {
    scriptsFetched,
    scriptRun: firstCommand - scriptsFetched,
    commandsMs: commandsEnd - firstCommand,
    calls: commands.length,
    rounds,
    rest: at - commandsEnd,
  };
}
/**
 * A file of the page: not a command's answer, nor the icon the browser asks for by itself (the
 * page names none, and the program answers it with the entry document).
 */
const isPageFile = (url) => {
  const { pathname } = new URL(url);
  return !pathname.startsWith('/ipc/') && pathname !== '/favicon.ico';
};

/** A blank document from a loopback server of Node's: navigation start to its load event. */
async function blankLoad(context, blankOrigin) {
  const page = await context.newPage();
  await page.goto(`${blankOrigin}/`, { waitUntil: 'load' });
  const ms = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
  await page.close();
  return ms;
}

/** The program's page until `label` is usable: time, files fetched before it, their bytes. */
async function appLoad(context, host, label) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  const cdp = await context.newCDPSession(page);
  const wire = new Map();
  const record = (id) => wire.get(id) ?? wire.set(id, {}).get(id);
  cdp.on('Network.responseReceived', (e) => {
    const headers = Object.fromEntries(Object.entries(e.response.headers).map(([k, v]) => [k.toLowerCase(), v]));
    Object.assign(record(e.requestId), { url: e.response.url, headerBytes: e.response.encodedDataLength, encoding: headers['content-encoding'] ?? '' });
  });
  cdp.on('Network.loadingFinished', (e) => (record(e.requestId).bytes = e.encodedDataLength));
  // The boot's check, by the statements it sends: the quick check and the balance count.
  const checks = new Map();
  cdp.on('Network.requestWillBeSent', (e) => {
    if (/quick_check|batch_balances/.test(e.request.postData ?? '')) checks.set(e.requestId, { start: e.timestamp });
  });
  cdp.on('Network.loadingFinished', (e) => {
    if (checks.has(e.requestId)) checks.get(e.requestId).end = e.timestamp;
  });
  await cdp.send('Network.enable');
  await page.addInitScript(watchUsable, label);
  await page.goto(host.url, { waitUntil: 'commit' });
  const { at, resources } = await Promise.race([
    page.evaluate(() => window.__firstScreen),
    new Promise((_, reject) => setTimeout(() => reject(new Error(`"${label}" was not usable within 60 s`)), 60_000).unref()),
  ]);
  const wanted = [withoutFragment(host.url), ...resources.filter((r) => r.start <= at && isPageFile(r.url)).map((r) => r.url)];
  // Every file asked for before the screen was usable, once its last byte is in.
  const deadline = Date.now() + 20_000;
  let files;
  for (;;) {
    const unused = [...wire.values()];
    files = wanted.map((url) => {
      const i = unused.findIndex((w) => w.url === url);
      return i < 0 ? undefined : unused.splice(i, 1)[0];
    });
    if (files.every((f) => f?.bytes !== undefined)) break;
    if (Date.now() > deadline) throw new Error(`no answer for ${wanted.filter((_, i) => files[i]?.bytes === undefined).join(', ')}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  const startup = resources.find((r) => new URL(r.url).pathname === '/ipc/startup');
  await cdp.detach();
  await page.close();
  return {
    at,
    phases: phasesOf(resources, at),
    startupMs: startup?.duration ?? NaN,
    // The check's reads overlap (CDP timestamps in seconds).
    checkMs: 1000 * coveredTime([...checks.values()].filter((c) => c.end !== undefined)),
    files: files.map((f) => ({ url: f.url, path: new URL(f.url).pathname, bytes: f.bytes, headerBytes: f.headerBytes, encoding: f.encoding })),
  };
}

/** The same files from Node over loopback: the document, then the rest at once, as the browser asks. */
async function loopbackFetch(urls) {
  const get = (url) =>
    new Promise((res, rej) => {
      const req = httpRequest(url, { headers: { 'Accept-Encoding': 'br' }, agent: false }, (answer) => {
        answer.on('data', () => {});
        answer.on('end', res);
      });
      req.on('error', rej);
      req.end();
    });
  const began = performance.now();
  await get(urls[0]);
  await Promise.all(urls.slice(1).map(get));
  return performance.now() - began;
}

/**
 * A program on a copy of `from` (or a brand-new folder), for one load or several; with `inPlace`,
 * on `from` itself (a copy of a large store made once for all its loads).
 */
async function startProgram(from, inPlace = false) {
  if (inPlace) return startHost({ executable, dirs: makeSandbox(from) });
  const root = mkdtempSync(join(tmpdir(), 'qiv-first-screen-'));
  // A copy starts as the PC that made its store: another PC would take the main PC's place first.
  const dirs = from === null ? makeSandbox(root) : copySandbox(from, root);
  return startHost({ executable, dirs });
}

/** One load of the program's page in a browser on a new profile. */
async function loadIn(host, label, blankOrigin) {
  const browser = await launchBrowser();
  try {
    // The browser's own first navigation is not the page's.
    await browser.context.pages()[0]?.goto('about:blank');
    const blankMs = await blankLoad(browser.context, blankOrigin);
    const load = await appLoad(browser.context, host, label);
    const loopbackMs = await loopbackFetch(load.files.map((f) => f.url));
    return { ...load, blankMs, loopbackMs };
  } finally {
    await browser.close();
  }
}

async function stopProgram(host, inPlace = false) {
  await host.stop();
  if (!inPlace) host.cleanup();
}

/** A program started afresh for this load alone. */
async function oneLoad(from, label, blankOrigin, inPlace = false) {
  const host = await startProgram(from, inPlace);
  try {
    return await loadIn(host, label, blankOrigin);
  } finally {
    await stopProgram(host, inPlace);
  }
}

/**
 * `count` loads from one running program, each in a new browser; the program has served one
 * load before them, which is not counted.
 */
async function runningLoads(from, label, blankOrigin, count) {
  const host = await startProgram(from);
  try {
    await loadIn(host, label, blankOrigin);
    const loads = [];
    for (let i = 0; i < count; i += 1) loads.push(await loadIn(host, label, blankOrigin));
    return loads;
  } finally {
    await stopProgram(host);
  }
}

// ---- the data folders ---------------------------------------------------------------------------

/** A folder whose store database exists and has no store yet: the first-run screen's. */
async function folderBeforeFirstRun() {
  const host = await startHost();
  const status = (await host.invoke('startup')).status;
  if (status !== 'noStore') throw new Error(`a new folder's startup answered ${status}`);
  await host.stop();
  return host.dirs.root;
}

/** A folder with a finished store and its owner: the sign-in screen's. */
async function folderBeforeSignIn() {
  const host = await startHost();
  const browser = await launchBrowser();
  try {
    await setUpStore(host, browser);
  } finally {
    await browser.close();
    await host.stop();
  }
  return host.dirs.root;
}

// ---- the run -------------------------------------------------------------------------------------

const blankServer = createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end('<!doctype html><html lang="en"><head><meta charset="utf-8"><title>blank</title></head><body></body></html>');
});
await new Promise((r) => blankServer.listen(0, '127.0.0.1', r));
const blankOrigin = `http://127.0.0.1:${blankServer.address().port}`;

const FIRST_RUN = 'Set up a store here';
/** The owner the bench stores' generator makes (test_support/bench_store). */
const YEAR_STORE_OWNER = 'Owner';
const folders = [];
try {
  const [firstScreensBytes, librariesBytes] = [
    await bundleBytes('first_screens', FIRST_SCREENS_ENTRY),
    await bundleBytes('libraries', LIBRARIES_ENTRY),
  ];
  const firstRunFolder = await folderBeforeFirstRun();
  folders.push(firstRunFolder);
  const signInFolder = await folderBeforeSignIn();
  folders.push(signInFolder);
  const screens = [
    { name: 'first-run screen', from: firstRunFolder, label: FIRST_RUN },
    { name: 'sign-in screen', from: signInFolder, label: DEFAULT_OWNER.name },
    { name: 'first-run screen, brand-new folder', from: null, label: FIRST_RUN },
  ];
  // The sign-in screen of the one-year store, on one copy of it that every load's program opens
  // afresh (its boot reads the whole file in the check: the file is in the OS cache after the
  // first load, as on a shop's PC that opened it before).
  const yearSandbox = yearStore === undefined ? undefined : join(yearStore, 'sandbox');
  if (yearSandbox !== undefined && existsSync(join(yearSandbox, 'data'))) {
    const copy = copySandbox(yearSandbox, mkdtempSync(join(tmpdir(), 'qiv-first-screen-year-'))).root;
    folders.push(copy);
    screens.push({ name: 'sign-in screen, one-year store', from: copy, label: YEAR_STORE_OWNER, inPlace: true, year: true });
  } else if (yearStore !== undefined) {
    console.log(`no one-year store in ${yearStore}: its sign-in screen is left out`);
  }
  for (const s of screens) {
    s.loads = [];
    for (let i = 0; i < (s.year === true ? YEAR_LOADS : LOADS); i += 1) s.loads.push(await oneLoad(s.from, s.label, blankOrigin, s.inPlace === true));
  }
  // The same two screens from a program that is already running (its page loaded once before).
  const running = [
    { name: 'first-run screen, running program', from: firstRunFolder, label: FIRST_RUN },
    { name: 'sign-in screen, running program', from: signInFolder, label: DEFAULT_OWNER.name },
  ];
  for (const s of running) s.loads = await runningLoads(s.from, s.label, blankOrigin, LOADS);

  console.log(`${LOADS} loads of each screen (the one-year store's ${YEAR_LOADS}), each on a cold profile and a fresh program (a running one where said); medians`);
  const head = () =>
    console.log(`${'figure'.padEnd(44)} ${'value'.padStart(10)} ${'floor'.padStart(10)} ${'ratio'.padStart(8)} ${'target'.padStart(8)}  met`);
  /** A figure; with a floor, its ratio (given, or value / floor), and with a target (a ratio, or ms when absolute), whether it is met. */
  const row = (label, value, fmt, { floor, ratio = floor === undefined ? undefined : value / floor, target, absolute = false } = {}) => {
    const checked = absolute ? value : ratio;
    const cells = [
      label.padEnd(44),
      (value === undefined ? '' : fmt(value)).padStart(10),
      (floor === undefined ? '' : fmt(floor)).padStart(10),
      (ratio === undefined ? '' : `${ratio.toFixed(2)}x`).padStart(8),
      (target === undefined ? '-' : absolute ? `${target} ms` : `${target.toFixed(1)}x`).padStart(8),
      target === undefined ? '  -' : checked <= target ? 'yes' : ' NO',
    ];
    console.log(cells.join(' '));
  };

  console.log('-- bytes: on the wire against the brotli size of the same files; JS and CSS against their floor,');
  console.log(`   ${FIRST_SCREENS_FLOOR}`);
  head();
  const brotliSizes = new Map();
  const brotliOf = (path) => brotliSizes.get(path) ?? brotliSizes.set(path, brotliSize(distFile(path))).get(path);
  const sum = (files, size) => files.reduce((n, f) => n + size(f), 0);
  for (const s of screens.slice(0, 2)) {
    // Each load against the brotli size of its own files (a font may start just before or after).
    const wire = s.loads.map((l) => sum(l.files, (f) => f.bytes));
    const brotli = s.loads.map((l) => sum(l.files, (f) => brotliOf(f.path)));
    const ratios = s.loads.map((_, i) => wire[i] / brotli[i]);
    const scriptBytes = median(s.loads.map((l) => sum(l.files.filter((f) => isScriptOrSheet(f.path)), (f) => statSync(distFile(f.path)).size)));
    row(`bytes on the wire, ${s.name}`, median(wire), kb, { floor: median(brotli), ratio: median(ratios), target: TARGET_RATIO });
    row(`JS and CSS before the ${s.name}`, scriptBytes, kb, { floor: firstScreensBytes, target: TARGET_RATIO });
    row('  second floor: the libraries alone', scriptBytes, kb, { floor: librariesBytes });
    figure({ figure: `bytes on the wire, ${s.name}`, value: median(wire) / 1024, unit: 'KB', floor: median(brotli) / 1024, floorName: 'brotli', target: TARGET_RATIO, on: 'ratio' });
    figure({ figure: `JS and CSS before the ${s.name}`, value: scriptBytes / 1024, unit: 'KB', floor: firstScreensBytes / 1024, floorName: 'the four first screens alone', target: TARGET_RATIO, on: 'ratio' });
    const seen = new Map();
    for (const l of s.loads) {
      for (const f of l.files) {
        const name = `${f.path === '/' ? '/' : f.path.split('/').pop()}${f.encoding === '' ? '' : ` (${f.encoding})`}`;
        seen.set(name, (seen.get(name) ?? 0) + 1);
      }
    }
    const files = [...seen].map(([name, n]) => (n === s.loads.length ? name : `${name} in ${n} of ${s.loads.length} loads`));
    const headers = median(s.loads.map((l) => sum(l.files, (f) => f.headerBytes)));
    console.log(`  files: ${files.join(', ')}; response headers ${kb(headers)} of the wire bytes`);
  }

  const [first, ...preloaded] = entryScripts();
  const firstBytes = statSync(distFile(first)).size;
  const preloadedBytes = preloaded.reduce((n, path) => n + statSync(distFile(path)).size, 0);
  console.log(
    `  first script ${first.split('/').pop()}: ${kb(firstBytes)} (brotli ${kb(brotliOf(first))}); ` +
      `${preloaded.length} scripts preloaded with it: ${kb(preloadedBytes)}`,
  );
  figure({ figure: 'first script, bytes', value: firstBytes / 1024, unit: 'KB' });
  figure({ figure: 'first script and the scripts it preloads, bytes', value: (firstBytes + preloadedBytes) / 1024, unit: 'KB' });

  console.log(`-- time: navigation start to the first button visible and enabled (p50, then p95), beside a blank page's load and the same files over loopback`);
  head();
  for (const s of [...screens, ...running]) {
    const times = s.loads.map((l) => l.at);
    const startup = median(s.loads.map((l) => l.startupMs));
    const blank = median(s.loads.map((l) => l.blankMs));
    row(`${s.name} usable`, median(times), msText, { target: TARGET_MS, absolute: true });
    row('  p95', p95(times), msText, { target: TARGET_MS, absolute: true });
    row('  floor: a blank page in the same browser', median(times), msText, { floor: blank });
    row('  floor: the same files over loopback', median(times), msText, { floor: median(s.loads.map((l) => l.loopbackMs)) });
    if (s.from === null) {
      const rest = s.loads.map((l) => l.at - l.startupMs);
      row("  the store's creation (startup call)", startup, msText);
      row('  the rest', median(rest), msText, { target: TARGET_MS, absolute: true });
      figure({ figure: `${s.name}, beyond the store's creation, p50`, value: median(rest), unit: 'ms' });
      figure({ figure: `${s.name}, beyond the store's creation, p95`, value: p95(rest), unit: 'ms', target: TARGET_MS });
    } else if (s.year === true) {
      // The boot checks the store before it decides on the sign-in screen: the quick check and
      // the balance count read the whole file. The rest is what this section's work can move.
      const rest = s.loads.map((l) => l.at - l.checkMs);
      row("  the boot's startup call", startup, msText);
      row("  the boot's check (quick check, balance count)", median(s.loads.map((l) => l.checkMs)), msText);
      row('  the rest', median(rest), msText);
      row('    p95', p95(rest), msText, { target: TARGET_MS, absolute: true });
      figure({ figure: `${s.name} usable, p50`, value: median(times), unit: 'ms', floor: blank, floorName: 'blank page' });
      figure({ figure: `${s.name} usable, p95`, value: p95(times), unit: 'ms', floor: blank, floorName: 'blank page', target: TARGET_MS });
      figure({ figure: `${s.name}, beyond the boot's check, p95`, value: p95(rest), unit: 'ms', target: TARGET_MS });
    } else {
      row("  the boot's startup call", startup, msText);
      figure({ figure: `${s.name} usable, p50`, value: median(times), unit: 'ms', floor: blank, floorName: 'blank page' });
      figure({ figure: `${s.name} usable, p95`, value: p95(times), unit: 'ms', floor: blank, floorName: 'blank page', target: TARGET_MS });
    }
    const phase = (key) => median(s.loads.map((l) => l.phases[key]));
    console.log(
      `  where it went (medians): scripts fetched ${msText(phase('scriptsFetched'))}, parsed and run to the first command ` +
        `${msText(phase('scriptRun'))}, ${phase('calls')} commands in ${phase('rounds')} rounds ${msText(phase('commandsMs'))}, ` +
        `then to the painted frame (the preloaded scripts' run among it) ${msText(phase('rest'))}`,
    );
  }
} finally {
  blankServer.close();
  for (const root of folders) rmSync(root, { recursive: true, force: true });
}
