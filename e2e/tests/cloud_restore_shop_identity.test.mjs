// A shop's name and licence number come back with a restore from the cloud, through real
// programs, the backend's stand-in over TLS and a private print scheduler. PC A's owner enters
// them on the store page and A is linked; PC B, a new PC, restores A's store from the wizard's
// first step: its sidebar and store page show both, and its first receipt prints both. Then a
// third new PC asks the cloud for a store the cloud holds nothing of: the dialog says so and the
// PC is left as it was, and the store the attempt made known to the cloud by its id alone is not
// offered on B's "To branch" list.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { cupsFixtureUnavailable, startCupsFixture } from '../support/cups_fixture.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { scan, stockTablets } from '../support/sell_fixture.mjs';
import { eventually } from '../support/settled.mjs';
import { openApp, queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';

const QUEUE = 'restored-receipts';
const CODE = '8964000700018';
const NAME = 'Shifa Pharmacy';
const LICENCE = 'DSL-0421-LHR';
const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const WAIT = { timeout: 30_000 };
const skip = cupsFixtureUnavailable() ?? false;

let cloud;
let cups;
let browser;
let shop;
const pcs = [];

async function startPc() {
  const host = await startHost({ ...cloud.hostOptions(), cupsServer: cups.socket });
  pcs.push(host);
  return host;
}

/** Moves the open tab to an address inside the program without reloading it (a reload signs out). */
async function goInApp(page, path) {
  await page.evaluate((to) => {
    window.history.pushState(window.history.state, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, path);
  await page.waitForURL((url) => url.pathname === path);
}

/** A new PC's first screen, then the wizard's first step, where a restore from the cloud starts. */
async function openNewPcWizard(host) {
  const page = await openApp(browser, host);
  await page.getByRole('button', { name: 'Set up a store here' }).click();
  await page.waitForURL((url) => url.pathname === '/setup/owner', WAIT);
  return page;
}

async function restoreFromTheCloud(page) {
  await page.getByRole('button', { name: 'Restore from the cloud' }).click();
  const dialog = page.getByRole('dialog', { name: 'Restore from the cloud' });
  await dialog.getByRole('button', { name: 'Restore now' }).click();
  return dialog;
}

before(async () => {
  if (skip) return;
  cloud = await startCloudStandIn();
  cups = await startCupsFixture({ queues: [QUEUE] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const host of pcs) {
    await host.stop();
    host.cleanup();
  }
  await cups?.stop();
  await cloud?.close();
});

test("the pharmacy's name and licence come back on a PC restored from the cloud, shown and printed", { skip }, async () => {
  const a = await startPc();
  const made = await setUpStore(a, browser, { cashiers: [CASHIER], storeChanges: { use_shifts: 0 } });
  shop = made;
  await stockTablets(a, made.storeId, { name: 'Tabex', strength: '500mg', code: CODE, batchNo: 'T1' });

  // A's owner enters the shop's details on the store page.
  const page = made.page;
  await signInWithPin(page, made.owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), WAIT);
  await goInApp(page, '/app/settings/store');
  await page.getByLabel('Pharmacy name').fill(NAME);
  await page.getByLabel('Drug sale license').fill(LICENCE);
  await page.getByLabel('Address').fill('12 Main Boulevard, Gulberg III, Lahore');
  await page.getByLabel('Phone').fill('0300 1234567');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.getByText('Store details saved').waitFor(WAIT);
  await page.close();

  assert.equal((await a.invoke('cloud_link')).linked, true);
  await eventually(async () => {
    const status = await a.invoke('cloud_status');
    assert.deepEqual([status.pending, status.state], [0, 'ok'], JSON.stringify(status));
  });

  // B, a new PC, restores A's store from the wizard's first step and restarts.
  const b = await startPc();
  const wizard = await openNewPcWizard(b);
  await cloud.call('scriptEnrolmentStore', made.storeId);
  await restoreFromTheCloud(wizard);
  const restored = wizard.getByRole('dialog', { name: 'Restored from the cloud' });
  await restored.waitFor(WAIT);
  const [[mainPcId]] = await queryRows(b, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  await runSteps(b, [{ sql: 'UPDATE devices SET printer_name = ?, auto_print = 1 WHERE id = ?', params: [QUEUE, mainPcId], expectChanges: 1 }]);
  await restored.getByRole('button', { name: 'Restart the app' }).click();
  await wizard.waitForURL((url) => url.pathname === '/login', WAIT);

  // The cashier sells on B: the receipt carries the name and the licence number.
  await signInWithPin(wizard, CASHIER);
  await wizard.waitForURL((url) => url.pathname === '/app/sell', WAIT);
  await wizard.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  await scan(wizard, CODE);
  await wizard.getByTestId('line-amount').getByText('Rs 10').waitFor(WAIT);
  await wizard.keyboard.press('F9');
  await wizard.getByTestId('sale-banner').getByText(/^Sale INV-.+ completed · Rs 10$/).waitFor(WAIT);
  await cups.waitForJobs(QUEUE, 1);
  const receipt = cups.captured(QUEUE);
  assert.ok(receipt.includes(Buffer.from(NAME)), 'the receipt names the pharmacy');
  assert.ok(receipt.includes(Buffer.from(`Drug Lic. ${LICENCE}`)), 'the receipt carries the licence number');

  // B's owner finds the name in the sidebar and both on the store page.
  const owner = await openApp(browser, b);
  await signInWithPin(owner, made.owner);
  await owner.waitForURL((url) => url.pathname.startsWith('/app/'), WAIT);
  await goInApp(owner, '/app/settings/store');
  await owner.locator('aside').getByText(NAME, { exact: true }).waitFor(WAIT);
  await eventually(async () => assert.equal(await owner.getByLabel('Pharmacy name').inputValue(), NAME));
  assert.equal(await owner.getByLabel('Drug sale license').inputValue(), LICENCE);
  await saveScreenshot(owner, 'cloud-restored-store-details');
  await owner.close();
  assert.deepEqual(await queryRows(b, 'SELECT store_name, drug_license_no FROM store'), [[NAME, LICENCE]]);
});

test('a restore from a cloud that holds nothing for the shop changes nothing, and names no bare id', { skip }, async () => {
  const c = await startPc();
  const page = await openNewPcWizard(c);
  const [[storeId]] = await queryRows(c, "SELECT value FROM app_meta WHERE key = 'store_id'");
  const users = await queryRows(c, "SELECT count(*) FROM users");
  const dialog = await restoreFromTheCloud(page);
  await dialog.getByRole('alert').getByText('The cloud holds no backup for this shop. Nothing was changed.').waitFor(WAIT);
  await saveScreenshot(page, 'cloud-restore-nothing-there');
  assert.equal(new URL(page.url()).pathname, '/setup/owner');
  assert.deepEqual(await queryRows(c, "SELECT value FROM app_meta WHERE key = 'store_id'"), [[storeId]]);
  assert.deepEqual(await queryRows(c, "SELECT count(*) FROM users"), users);
  assert.equal((await c.invoke('cloud_status')).linked, false);
  await page.close();

  // The attempt made C's store known to the cloud by its id alone; B is not offered it.
  const b = pcs[1];
  assert.ok((await b.invoke('client_branches')).some((branch) => branch.storeId === storeId && branch.name === storeId));
  const owner = await openApp(browser, b);
  await signInWithPin(owner, shop.owner);
  await owner.waitForURL((url) => url.pathname.startsWith('/app/'), WAIT);
  await owner.getByRole('link', { name: /^Transfers/ }).click();
  await owner.getByRole('button', { name: 'New transfer' }).click();
  const newTransfer = owner.getByRole('dialog');
  await newTransfer.getByText('No other branches yet. A branch appears here once its cloud backup is linked to your account.').waitFor(WAIT);
  assert.equal(await newTransfer.getByText(storeId).count(), 0);
  await owner.close();
});
