// The transfers screen's gate in a real browser against the real program: on a main PC whose
// cloud backup is not linked, the sidebar has no Transfers entry and the screen says transfers
// need cloud backup, with the way to Settings → Cloud for the owner; a cashier without the
// right to transfers is sent to selling. On a counter paired with a linked main PC there is no
// entry either, and the screen says transfers are handled on the main PC. On a linked main PC
// whose link goes away, the entry goes within the minute the page waits between its checks.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { startLanHosts } from '../support/lan_hosts.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { openApp, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';

let host;
let browser;
let made;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  made = await setUpStore(host, browser, { cashiers: [{ name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' }] });
});

/** Moves within the page, as a link would: a reload would end the session. */
async function go(page, path) {
  await page.evaluate((to) => {
    window.history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);
}

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('transfers: an unlinked PC shows no entry and the cloud message with the settings link', async () => {
  const { page, owner } = made;
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  assert.equal(await page.getByRole('link', { name: /^Transfers/ }).count(), 0);
  await go(page, '/app/transfers');
  await page.getByRole('heading', { name: 'Transfers need cloud backup' }).waitFor({ timeout: 20_000 });
  await page.getByText('Stock moves between branches through the cloud.', { exact: false }).waitFor();
  const link = page.getByRole('link', { name: 'Open Settings → Cloud' });
  await link.waitFor();
  await saveScreenshot(page, 'transfers-needs-cloud');
  await link.click();
  await page.waitForURL((url) => url.pathname === '/app/settings/cloud', { timeout: 20_000 });
});

test('transfers: a cashier without the right is sent to selling', async () => {
  const page = await openApp(browser, host);
  await page.waitForURL((url) => url.pathname === '/login', { timeout: 20_000 });
  await signInWithPin(page, made.cashiers[0]);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  await go(page, '/app/transfers');
  await page.waitForURL((url) => url.pathname === '/app/sell', { timeout: 20_000 });
  assert.equal(await page.getByRole('heading', { name: /^Transfers/ }).count(), 0);
  await page.close();
});

test('transfers: a counter of a linked main PC shows no entry and sends the user to the main PC', async () => {
  const cloud = await startCloudStandIn();
  let shop;
  try {
    const store = { cashiers: [{ name: 'Rida Noor', username: 'rida', password: 'cashier-pass-2', pin: '8642' }] };
    shop = await startLanHosts({ counters: ['Till 1'], browser, store, hostOptions: cloud.hostOptions() });
    assert.equal((await shop.main.host.invoke('cloud_link')).linked, true);
    await shop.main.setUp.page.close();
    // Only cashiers sign in at a counter: this one may handle transfers.
    const [rida] = shop.main.setUp.cashiers;
    await runSteps(shop.main.host, [{ sql: 'UPDATE users SET can_transfers = 1 WHERE id = ?', params: [rida.id], expectChanges: 1 }]);
    const page = await openApp(browser, shop.counters[0].host);
    await signInWithPin(page, rida);
    await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
    assert.equal(await page.getByRole('link', { name: /^Transfers/ }).count(), 0);
    await go(page, '/app/transfers');
    await page.getByRole('heading', { name: 'Transfers are handled on the main PC' }).waitFor({ timeout: 20_000 });
    await page.getByText('Sending and receiving stock between branches runs on the main PC', { exact: false }).waitFor();
    assert.equal(await page.getByRole('link', { name: 'Open Settings → Cloud' }).count(), 0);
    await saveScreenshot(page, 'transfers-counter');
    await page.close();
  } finally {
    await shop?.close();
    await cloud.close();
  }
});

/** The sealed cloud login of a PC, found under its sandbox. */
function cloudLoginFile(root) {
  for (const entry of readdirSync(root, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name === 'cloud.json') return join(entry.parentPath, entry.name);
  }
  throw new Error(`no cloud login under ${root}`);
}

test('transfers: a link that goes away hides the entry within 60 s', async () => {
  const cloud = await startCloudStandIn();
  const linked = await startHost(cloud.hostOptions());
  try {
    const store = await setUpStore(linked, browser);
    assert.equal((await linked.invoke('cloud_link')).linked, true);
    const { page, owner } = store;
    await page.clock.install();
    await signInWithPin(page, owner);
    await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
    const entry = page.getByRole('link', { name: /^Transfers/ });
    await entry.waitFor({ timeout: 20_000 });

    rmSync(cloudLoginFile(linked.dirs.root));
    assert.equal((await linked.invoke('cloud_status')).linked, false);
    // Still shown until the page's next check.
    assert.equal(await entry.count(), 1);
    await page.clock.fastForward(61_000);
    await entry.waitFor({ state: 'detached', timeout: 20_000 });
    await page.close();
  } finally {
    await linked.stop();
    linked.cleanup();
    await cloud.close();
  }
});
