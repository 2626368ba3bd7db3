// A new PC paired as a counter from its first-run screen, in a real browser against a real main
// PC with the fault proxy between them: the fingerprint the counter finds at the typed address
// is the one the main PC's "Add a counter" window shows, a wrong code is refused under the code,
// the right one pairs, and the cashier then sells on the counter into the main PC's store.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { startFaultProxy } from '../support/fault_proxy.mjs';
import { startMainHost } from '../support/lan_hosts.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { scan, stockTablets } from '../support/sell_fixture.mjs';
import { openApp, queryRows, signInWithPin } from '../support/store.mjs';
import { eventually } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const CODE = '8964000300024';
const BAD_CODE_TEXT = 'That code is not right or has expired. Check the code on the main PC, or make a new one there.';

let browser;
let main;
let proxy;
let counterHost;
let ownerTab;
let productId;

before(async () => {
  browser = await launchBrowser();
  main = await startMainHost({ browser, store: { cashiers: [CASHIER] } });
  await main.setUp.page.close();
  productId = await stockTablets(main.host, main.storeId, { name: 'Cofex', strength: '5mg', code: CODE, batchNo: 'C1' });
  proxy = await startFaultProxy({ main: main.host, upstreamPort: main.lanPort });
  // A PC of its own: a sandbox with its own machine facts, and no store.
  counterHost = await startHost();

  ownerTab = await openApp(browser, main.host);
  await signInWithPin(ownerTab, main.setUp.owner);
  await ownerTab.waitForURL((url) => url.pathname.startsWith('/app/'));
});

after(async () => {
  await browser?.close();
  await proxy?.stop();
  if (counterHost) {
    await counterHost.stop();
    counterHost.cleanup();
  }
  await main?.close();
});

/** Moves a tab to an address inside the program without reloading it (a reload signs out). */
async function goInApp(tab, path) {
  await tab.evaluate((to) => {
    window.history.pushState(window.history.state, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, path);
}

/** The texts an input is described by (its hint or its error under it). */
const describedBy = (input) =>
  input.evaluate((el) =>
    (el.getAttribute('aria-describedby') ?? '')
      .split(/\s+/)
      .filter(Boolean)
      .map((id) => document.getElementById(id)?.textContent ?? '')
      .join(' '),
  );

test('a new PC pairs as a counter from its first-run screen, then the cashier sells on it into the main PC', async () => {
  // The owner opens "Add a counter" on the main PC and reads its code and fingerprint.
  await goInApp(ownerTab, '/app/settings/counters');
  await ownerTab.getByRole('button', { name: 'Add a counter' }).click();
  const addWindow = ownerTab.getByRole('dialog', { name: 'Add a counter' });
  const shownCode = addWindow.getByLabel(/^Pairing code \d{3} \d{3}$/);
  await shownCode.waitFor();
  const code = (await shownCode.textContent()).replace(/\s/g, '');
  const fingerprint = await addWindow.getByTestId('pairing-fingerprint').textContent();
  assert.match(fingerprint, /^[0-9A-F]{4}( [0-9A-F]{4}){3}$/);

  const page = await openApp(browser, counterHost);
  assert.equal(new URL(page.url()).pathname, '/start');
  await page.getByRole('button', { name: 'Pair this PC as a counter' }).click();
  await page.waitForURL((url) => url.pathname === '/pair');
  await page.getByRole('heading', { name: 'Connect to the main PC' }).waitFor();
  // Nothing answers a search on the test machine: the none-found line, then the typed address.
  await page.getByText('No main PC answered. Check that it is switched on and on the same network, or type its address below.').waitFor();
  const codeInput = page.getByRole('textbox', { name: 'Code from the main PC' });
  assert.equal(await codeInput.isDisabled(), true, 'the code waits for a confirmed fingerprint');

  await page.getByRole('textbox', { name: "Main PC's address" }).fill(proxy.address);
  await page.getByRole('button', { name: 'Check the main PC at this address' }).click();
  await page.getByText(fingerprint, { exact: true }).waitFor();
  await page.getByRole('checkbox', { name: 'This matches the main PC' }).check();
  const wrongCode = String((Number(code) + 1) % 1_000_000).padStart(6, '0');
  await codeInput.fill(wrongCode);
  await page.getByRole('textbox', { name: 'Name for this counter' }).fill('Till 1');
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await page.getByText(BAD_CODE_TEXT).waitFor();
  await eventually(async () => {
    assert.match(await describedBy(codeInput), new RegExp(BAD_CODE_TEXT.replace(/[.?]/g, '\\$&')));
    assert.equal(await codeInput.getAttribute('aria-invalid'), 'true');
  });
  await saveScreenshot(page, 'counter-pair-bad-code');

  await codeInput.fill(code);
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await page.getByText('Counter connected', { exact: true }).waitFor();
  const status = await counterHost.invoke('lan_status');
  assert.equal(status.mode, 'counter');
  assert.equal(status.deviceName, 'Till 1');
  assert.equal(status.mainAddress, proxy.address);
  await page.getByText(`Connected to ${status.mainName}`, { exact: true }).waitFor();
  // The main PC's window closes by itself once the counter has paired.
  await addWindow.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Continue', exact: true }).click();
  await signInWithPin(page, main.setUp.cashiers[0]);
  await page.getByLabel('Opening cash (Rs)').fill('500');
  await page.getByRole('button', { name: 'Open shift' }).click();
  const search = page.getByRole('combobox', { name: 'Scan or search medicine' });
  await search.focus();
  await scan(page, CODE);
  await page.getByTestId('cart-row').first().getByTestId('line-amount').getByText('Rs 10').waitFor();
  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('F9');
  const banner = page.getByTestId('sale-banner').getByText(/^Sale INV-\S+ completed · Rs 10$/);
  await banner.waitFor();

  const sales = await queryRows(main.host, 'SELECT invoice_no, device_id FROM sales');
  assert.equal(sales.length, 1);
  const [[invoiceNo, deviceId]] = sales;
  assert.equal(deviceId, status.deviceId);
  assert.equal(await banner.textContent(), `Sale ${invoiceNo} completed · Rs 10`);
  assert.deepEqual(await queryRows(main.host, 'SELECT sum(qty_base) FROM stock_movements WHERE product_id = ?', [productId]), [[99]]);
});
