import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';

let host;
let browser;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

/** app_info asked from inside the page, with the token the page keeps for its tab. */
function appInfoFromPage(page) {
  return page.evaluate(async () => {
    const res = await fetch('/ipc/app_info', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Qiv-Token': sessionStorage.getItem('qiv.serveToken') ?? '' },
      body: '{}',
    });
    return res.json();
  });
}

test('the page boots to the first-run choice, moves the token out of the address and reads app_info', async () => {
  const page = await browser.context.newPage();
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname === '/start');
  await page.getByRole('button', { name: 'Set up a store here' }).waitFor();
  assert.equal(new URL(page.url()).hash, '');
  const { ok: info } = await appInfoFromPage(page);
  assert.equal(info.version, '0.2.4');
  assert.match(info.machineId, /^M1(-[0-9a-f]{16}){3}$/);
  assert.equal(info.vendorCredit, 'Quorvex by Kelvo');
});

test('a reload on a route path still serves the page, which boots again', async () => {
  const page = await browser.context.newPage();
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname === '/start');
  await page.goto(`${host.origin}/app/settings/about`);
  // Nobody is signed in after the reload, so the page finds its way back to the first-run choice.
  await page.getByRole('button', { name: 'Set up a store here' }).waitFor();
  assert.equal((await appInfoFromPage(page)).ok.version, '0.2.4');
});

test("the page's uncaught errors reach the program's log", async () => {
  const page = await browser.context.newPage();
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname === '/start');
  await page.evaluate(() => {
    setTimeout(() => {
      throw new TypeError('probe-thrown');
    });
    void Promise.reject(new RangeError('probe-rejected'));
  });
  const logPath = join(host.dirs.data, 'logs', 'app.log');
  // The log is written off the page's thread; look until both lines are in (5 s at most).
  let log = '';
  for (let i = 0; i < 50; i += 1) {
    log = readFileSync(logPath, 'utf8');
    if (log.includes('probe-thrown') && log.includes('probe-rejected')) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.match(log, /error: TypeError: probe-thrown/);
  assert.match(log, /unhandled rejection: RangeError: probe-rejected/);
});

test('commands without the token are refused before anything runs', async () => {
  const res = await fetch(`${host.origin}/ipc/log_client_error`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ message: 'should never be logged' }),
  });
  assert.equal(res.status, 403);
  const log = readFileSync(join(host.dirs.data, 'logs', 'app.log'), 'utf8');
  assert.doesNotMatch(log, /should never be logged/);
});
