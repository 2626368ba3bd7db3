// A counter that cannot work, in a real browser against real programs: a main PC with a store
// and a counter paired through the fault proxy. The main PC gone: the counter's page starts on
// "Can't reach the main PC", tries again on "Try now" and leaves by itself once the main PC
// answers at its new port. The owner removes the counter: the banner, its details, pairing
// again with a new code, and selling again. Another PC at the main PC's address: the counter is
// pointed to its own main PC's new address and leaves the screen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { launchBrowser } from '../browser.mjs';
import { startLanHosts, startMainHost } from '../support/lan_hosts.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { scan, stockTablets } from '../support/sell_fixture.mjs';
import { openApp, queryRows, signInWithPin } from '../support/store.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const CODE = '8964000765432';
// Generous: a counter's hello back-off reaches 10 s, and its own search runs every third failure.
const settleWithinMs = 90_000;

let browser;
let shop;
let main;
let proxy;
let counter;
let page;
let otherMain;

/** Asks the counter's lan_status until `wanted` holds; answers that status, or fails with the last one. */
async function statusWhen(wanted, what) {
  const deadline = Date.now() + settleWithinMs;
  for (;;) {
    const status = await counter.host.invoke('lan_status');
    if (wanted(status)) return status;
    if (Date.now() > deadline) assert.fail(`the counter never ${what}: ${JSON.stringify(status)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const onPath = (path) => page.waitForURL((url) => url.pathname === path, { timeout: settleWithinMs });
const heading = (name) => page.getByRole('heading', { name, exact: true });

/** Moves the open tab to an address inside the program without reloading it (a reload signs out). */
async function goInApp(tab, path) {
  await tab.evaluate((to) => {
    window.history.pushState(window.history.state, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, path);
}

/**
 * Waits for the counter's "Open your shift" screen. The shift read that decides it may fail on a
 * link that is settling after the main PC came back; the screen then offers "Check again", which
 * a cashier presses. Anything else fails with what the screen and the link show.
 */
async function openShiftScreen() {
  const field = page.getByLabel('Opening cash (Rs)');
  const again = page.getByRole('button', { name: 'Check again' });
  try {
    await field.or(again).waitFor();
    if (!(await field.isVisible())) {
      console.log(`the shift read failed once: ${await page.getByRole('alert').allTextContents()}`);
      await again.click();
      await field.waitFor();
    }
  } catch (failure) {
    const shown = await page.evaluate(() => document.body.innerText).catch(() => '(no page)');
    const status = await counter.host.invoke('lan_status').catch((e) => String(e));
    throw new Error(`no "Open your shift" screen on ${page.url()}: ${failure.message}\nshown: ${shown}\nlink: ${JSON.stringify(status)}`);
  }
}

/** The cashier opens a shift on the counter's selling screen. */
async function openShift() {
  await page.getByLabel('Opening cash (Rs)').fill('500');
  await page.getByRole('button', { name: 'Open shift' }).click();
}

before(async () => {
  browser = await launchBrowser();
  shop = await startLanHosts({ counters: ['Till 1'], throughProxy: true, browser, store: { cashiers: [CASHIER] } });
  ({ main, proxy } = shop);
  [counter] = shop.counters;
  await main.setUp.page.close();
  await stockTablets(main.host, main.storeId, { name: 'Tabex', strength: '500mg', code: CODE, batchNo: 'T1' });
  page = await openApp(browser, counter.host);
  assert.equal(new URL(page.url()).pathname, '/login');
});

after(async () => {
  await browser?.close();
  await shop?.close();
  await otherMain?.close();
});

test("without its main PC the counter starts on \"Can't reach the main PC\", and leaves it once the main PC answers again", async () => {
  await main.host.stop();
  const lost = await statusWhen((s) => s.mode === 'counter' && !s.connected, 'saw its main PC gone');
  await page.reload();
  await onPath('/start');
  await heading("Can't reach the main PC").waitFor();
  await page
    .getByText(`${lost.mainName} at ${proxy.address}. This counter keeps trying and continues on its own when the main PC answers.`, { exact: true })
    .waitFor();
  await page.getByText(/^Next try in \d+ s$/).waitFor();
  await saveScreenshot(page, 'counter-blocked-unreachable');

  // "Try now" wakes the link and stays busy until the status after it is read.
  const busy = page.waitForFunction(
    () => [...document.querySelectorAll('button[aria-busy="true"]')].some((b) => b.textContent.includes('Try now')),
    null,
    { polling: 'raf' },
  );
  const reconnect = page.waitForRequest((request) => request.url().endsWith('/ipc/lan_reconnect'));
  await page.getByRole('button', { name: 'Try now' }).click();
  await Promise.all([busy, reconnect]);
  await page.locator('button[aria-busy="true"]', { hasText: 'Try now' }).waitFor({ state: 'detached' });
  await heading("Can't reach the main PC").waitFor();

  await main.restart();
  await proxy.repoint(main.lanPort);
  await onPath('/login');
});

test('a counter the owner removed says so, pairs again with a new code and sells', async () => {
  // The sign-in screen read its users while the link to the restarted main PC was settling,
  // which the test before covers: this one starts on a settled link, the screen read again.
  await statusWhen((s) => s.mode === 'counter' && s.connected, 'reconnected to its restarted main PC');
  await page.reload();
  await onPath('/login');
  await signInWithPin(page, CASHIER);
  await onPath('/app/sell');
  await openShiftScreen();

  const owner = await openApp(browser, main.host);
  await signInWithPin(owner, main.setUp.owner);
  await owner.waitForURL((url) => url.pathname.startsWith('/app/'));
  await goInApp(owner, '/app/settings/counters');
  await owner.getByRole('button', { name: 'Remove Till 1' }).click();
  await owner.getByRole('dialog', { name: 'Remove Till 1?' }).getByRole('button', { name: 'Remove', exact: true }).click();
  await owner.getByText('Till 1 was removed', { exact: true }).waitFor();

  // The counter learns it at its next request to the main PC.
  await openShift();
  const banner = page.getByRole('alert').filter({ hasText: 'The owner removed this counter. Pair it again to use it.' });
  await banner.getByRole('button', { name: 'Details' }).click();
  await onPath('/start');
  await heading('This counter was removed by the owner').waitFor();
  await page
    .getByText('Ask the owner for a new code on the main PC (Settings → Counters → Add a counter), then pair this PC again.', { exact: true })
    .waitFor();
  await saveScreenshot(page, 'counter-blocked-removed');
  await page.getByRole('button', { name: 'Pair again' }).click();
  await onPath('/pair');
  await heading('Connect to the main PC').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Back to Welcome' }).count(), 0);

  await owner.getByRole('button', { name: 'Add a counter' }).click();
  const addWindow = owner.getByRole('dialog', { name: 'Add a counter' });
  const codeLabel = await addWindow.getByLabel(/^Pairing code \d{3} \d{3}$/).getAttribute('aria-label');
  const code = codeLabel.replace(/\D/g, '');
  const fingerprint = await addWindow.getByTestId('pairing-fingerprint').textContent();

  await page.getByRole('textbox', { name: "Main PC's address" }).fill(proxy.address);
  await page.getByRole('button', { name: 'Check the main PC at this address' }).click();
  await page.getByText(fingerprint, { exact: true }).waitFor();
  await saveScreenshot(page, 'counter-pair-fingerprint');
  await page.getByRole('checkbox', { name: 'This matches the main PC' }).check();
  await page.getByRole('textbox', { name: 'Code from the main PC' }).fill(code);
  await page.getByRole('textbox', { name: 'Name for this counter' }).fill('Till 2');
  await page.getByRole('button', { name: 'Connect' }).click();
  await page.getByText('Counter connected', { exact: true }).waitFor();
  const paired = await statusWhen((s) => s.mode === 'counter' && s.connected, 'connected after pairing again');
  assert.equal(paired.deviceName, 'Till 2');
  await page.getByText(`Connected to ${paired.mainName}`, { exact: true }).waitFor();
  await saveScreenshot(page, 'counter-pair-connected');
  await addWindow.waitFor({ state: 'detached' });
  await owner.close();
  await page.getByRole('button', { name: 'Continue' }).click();

  // The page keeps its session through the boot's runs: the cashier is still signed in.
  await onPath('/app/sell');
  await openShiftScreen();
  await openShift();
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  await scan(page, CODE);
  await page.getByTestId('cart-row').getByTestId('line-amount').getByText('Rs 10').waitFor();
  await page.keyboard.press('F9');
  await page.getByTestId('sale-banner').getByText(/^Sale INV-.+ completed · Rs 10$/).waitFor();
  assert.deepEqual(await queryRows(main.host, 'SELECT device_id, total FROM sales'), [[paired.deviceId, 1_000]]);
});

test("another PC at the main PC's address: the counter is given its main PC's new address and leaves the screen", async () => {
  // The main PC of another store takes the port the counter knows. (Re-pointing the proxy would
  // not do: it shows the first main PC's own certificate, so the other PC behind it only says
  // "not paired".)
  await proxy.stop();
  otherMain = await startMainHost({ hostOptions: { env: { QIV_LAN_PORT: String(proxy.port) } } });
  await statusWhen((s) => s.mode === 'counter' && s.error === 'LAN_WRONG_SERVER', 'refused the other PC');
  await page.reload();
  await onPath('/start');
  await heading("Another PC answers at the main PC's address").waitFor();
  await saveScreenshot(page, 'counter-blocked-wrong-server');

  await page.getByRole('button', { name: 'The main PC moved? Enter its new address' }).click();
  await page.getByRole('textbox', { name: "Main PC's new address" }).fill(main.address);
  await saveScreenshot(page, 'counter-blocked-moved-form');
  await page.getByRole('button', { name: 'Connect' }).click();
  await onPath('/login');
  const moved = await counter.host.invoke('lan_status');
  assert.deepEqual([moved.connected, moved.mainAddress], [true, main.address]);
});
