// The first screen needs only the page's first script. With every script that loads later
// refused, the first-run and sign-in screens show without asking for another and work, the
// scripts fetched ahead for the next screen once the user starts fail without a reload, and the
// screen behind them reloads the page once, then shows the router's error state. Let through
// again, the same tab reaches the frame.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { setUpStore, signInWithPin } from '../support/store.mjs';

const GENERIC = 'Something went wrong. Please try again.';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

/** A program of its own for one test, stopped and cleaned up after it. */
async function withHost(t) {
  const host = await startHost();
  t.after(async () => {
    await host.stop();
    host.cleanup();
  });
  return host;
}

/** The scripts the entry document names (its module and what it preloads): all the first screen may load. */
async function entryScripts(host) {
  const html = await (await fetch(`${host.origin}/index.html`)).text();
  const named = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.js)"/g)].map((m) => m[1]);
  assert.ok(named.length > 0, 'the entry document names its script');
  return new Set(named);
}

/**
 * A tab in which every other script is refused. Answers the page, the scripts it was refused in
 * order, and its count of loads.
 */
async function tabWithLaterScriptsRefused(host) {
  const allowed = await entryScripts(host);
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  const refused = [];
  await page.route('**/assets/*.js', (route) => {
    const path = new URL(route.request().url()).pathname;
    if (allowed.has(path)) return route.continue();
    refused.push(path);
    return route.abort();
  });
  // The bundler's loader raises this on the window for every script that fails to load.
  await page.addInitScript(() => {
    window.failedScripts = 0;
    window.addEventListener('vite:preloadError', () => {
      window.failedScripts += 1;
    });
  });
  const tab = { page, refused, loads: 0 };
  page.on('load', () => {
    tab.loads += 1;
  });
  return tab;
}

/** After the scripts fetched ahead have failed in the page: nothing reloaded, no reload spent. */
async function assertFetchAheadFailedQuietly(tab, scripts) {
  await tab.page.waitForFunction((n) => window.failedScripts >= n, scripts.length);
  for (const script of scripts) {
    assert.ok(tab.refused.some((path) => script.test(path)), `${script} was fetched ahead`);
  }
  assert.equal(tab.loads, 1, 'a failed fetch ahead reloads nothing');
  const reloadKeys = await tab.page.evaluate(() =>
    Object.keys(sessionStorage).filter((key) => key === 'qiv.chunkReloaded' || key.startsWith('tanstack_router_reload:')),
  );
  assert.deepEqual(reloadKeys, []);
}

/** The screen behind the refused script: one reload, then the router's error card, and no more loads. */
async function assertOneReloadThenErrorCard(tab, path) {
  const card = tab.page.getByRole('alert').filter({ hasText: GENERIC });
  await card.waitFor();
  assert.equal(tab.loads, 2, 'one reload, not a loop');
  assert.equal(new URL(tab.page.url()).pathname, path);
  assert.equal((await card.textContent()).split(GENERIC).length, 2);
  return card;
}

test('sign-in works on the first script alone; the frame behind it reloads once, then loads when let through', async (t) => {
  const host = await withHost(t);
  const made = await setUpStore(host, browser);
  await made.page.close();
  const owner = made.owner;

  const tab = await tabWithLaterScriptsRefused(host);
  const { page } = tab;
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname === '/login', { timeout: 20_000 });
  const tile = page.getByRole('button', { name: new RegExp(owner.name) }).first();
  await tile.waitFor();
  assert.deepEqual(tab.refused, [], 'the sign-in screen asked for no other script');
  // Choosing a user starts fetching the frame and the sell screen ahead.
  await tile.click();
  await assertFetchAheadFailedQuietly(tab, [/\/AppShell-[^/]+\.js$/, /\/SellScreen-[^/]+\.js$/]);

  // Signing in lands on the sell screen inside the frame, whose script is refused.
  const reloaded = page.waitForEvent('load');
  await page.keyboard.type(owner.pin);
  await reloaded;
  await assertOneReloadThenErrorCard(tab, '/app/sell');
  await saveScreenshot(page, 'first-screen-frame-refused');

  // Let through, "Try again" reloads: the frame loads its script, sends the signed-out tab to
  // sign-in, and after it shows the sell screen in the frame.
  await page.unroute('**/assets/*.js');
  const requested = [];
  page.on('request', (request) => requested.push(new URL(request.url()).pathname));
  await page.getByRole('button', { name: 'Try again' }).click();
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByRole('link', { name: 'Settings' }).waitFor();
  // A new store sells in shifts: the sell screen opens on the first shift's form.
  await page.getByRole('button', { name: 'Open shift' }).waitFor();
  assert.ok(requested.some((path) => /\/AppShell-[^/]+\.js$/.test(path)), 'the frame came as a script of its own');
  assert.ok(requested.some((path) => /\/SellScreen-[^/]+\.js$/.test(path)), 'the sell screen came as a script of its own');
  await page.close();
});

test('the first-run choice works on the first script alone; the wizard behind it reloads once, then shows the error card', async (t) => {
  const host = await withHost(t);
  const tab = await tabWithLaterScriptsRefused(host);
  const { page } = tab;
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname === '/start', { timeout: 20_000 });
  const choice = page.getByRole('button', { name: 'Set up a store here' });
  await choice.waitFor();
  assert.deepEqual(tab.refused, [], 'the first-run screen asked for no other script');
  // The pointer on the screen starts fetching the wizard ahead.
  await choice.hover();
  await assertFetchAheadFailedQuietly(tab, [/\/SetupScreen-[^/]+\.js$/]);

  const reloaded = page.waitForEvent('load');
  await choice.click();
  await reloaded;
  await assertOneReloadThenErrorCard(tab, '/setup/owner');
  await page.close();
});
