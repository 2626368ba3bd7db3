// The cloud screens in a browser against the real program and the cloud stand-in: an owner turns
// cloud backup on from Settings > Cloud and watches the sidebar pill follow the uploads; a
// cashier sees the pill as plain text; "Back up now" waits its turn; changes the cloud refused
// are released again; another PC's enrolment stops this one until the owner moves the backup
// back; a lost cloud reads as offline. The wizard's last step turns it on or skips it, a new PC
// restores a store from the cloud on the owner step, and a counter keeps its link pill in the
// sidebar while its main PC backs up.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { startLanHosts } from '../support/lan_hosts.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { eventually } from '../support/settled.mjs';
import { DEFAULT_OWNER, openApp, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { startWizard } from '../support/wizard.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
// Wide enough for the sidebar's status pill.
const VIEWPORT = { width: 1280, height: 800 };
const PILL_POLL_MS = 15_000;
// Later checks let the pill's own 15-second poll come in real time: the clock guard reads a page
// clock moved two minutes ahead as a wrong clock.
const POLL_WAIT_MS = 40_000;

const pathOf = (page) => new URL(page.url()).pathname;
const atPath = (page, path) => page.waitForURL((url) => url.pathname === path, { timeout: 20_000 });
const pill = (page) => page.getByRole('status', { name: 'Cloud backup status' });

/** Moves the page to a path the way a link does, keeping the signed-in session in memory. */
async function goInApp(page, path) {
  await page.evaluate((to) => {
    window.history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);
}

/** A tab signed in as `user`, its clock under the test's hand when `clock` is set. */
async function signedIn(browser, host, user, { clock = false } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize(VIEWPORT);
  if (clock) await page.clock.install();
  await page.goto(host.url);
  await signInWithPin(page, user);
  await page.waitForURL((url) => url.pathname.startsWith('/app'), { timeout: 20_000 });
  return page;
}

/** A change of the store row, which the outbox carries to the cloud. */
function touchStore(host, storeId, times = 1) {
  const now = Date.now();
  return Array.from({ length: times }, (_, i) => ({
    sql: 'UPDATE store SET updated_at = ? WHERE store_id = ?',
    params: [now + i, storeId],
    expectChanges: 1,
  }));
}


/** A new store whose wizard stands at its cloud step, the owner signed in there. */
async function wizardAtCloudStep(browser, host) {
  let page = await openApp(browser, host);
  await startWizard(page);
  // The steps between are other tests' business.
  await runSteps(host, [{ sql: "UPDATE app_meta SET value = 'cloud' WHERE key = 'setup_step'", expectChanges: 1 }]);
  await page.close();
  page = await openApp(browser, host);
  await page.setViewportSize(VIEWPORT);
  await signInWithPin(page, DEFAULT_OWNER);
  await atPath(page, '/setup/cloud');
  await page.getByRole('heading', { level: 1, name: 'Cloud backup' }).waitFor();
  return page;
}

/** A loopback port where nothing listens. */
async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** Whether a button is drawn as the primary one (the kit's primary fill). */
const isPrimary = async (button) => /\bbg-primary\b/.test((await button.getAttribute('class')) ?? '');

describe('an owner on a main PC', () => {
  let standIn;
  let host;
  let browser;
  let store;
  let page;

  before(async () => {
    standIn = await startCloudStandIn();
    host = await startHost(standIn.hostOptions());
    browser = await launchBrowser();
    store = await setUpStore(host, browser, { cashiers: [CASHIER] });
    await store.page.close();
    page = await signedIn(browser, host, store.owner, { clock: true });
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    host?.cleanup();
    await standIn?.close();
  });

  const cloudTab = () => goInApp(page, '/app/settings/cloud');
  const backUpNow = () => page.getByRole('button', { name: 'Back up now' });

  test('turns cloud backup on; the pill follows the upload and opens the tab; a cashier reads it as text', async () => {
    await cloudTab();
    await page.getByRole('heading', { name: 'Cloud backup' }).waitFor();
    await page.getByText('A new PC can restore everything from the cloud after a theft, fire or disk failure.').waitFor();
    assert.equal(await pill(page).count(), 0, 'no pill while the backup is not linked');
    await saveScreenshot(page, 'cloud-page-intro');

    // The first push is held, so the pill has an upload to show.
    await standIn.call('holdNextPushAnswers', 1);
    await page.getByRole('button', { name: 'Turn on cloud backup' }).click();
    await page.getByText('Cloud backup is on').first().waitFor();
    for (const label of ['Status', 'Last backed up', 'Changes waiting']) await page.getByText(label, { exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Turn on cloud backup' }).count(), 0);

    await standIn.waitForRequests(1, { path: '/functions/v1/sync_push' });
    await page.clock.fastForward(PILL_POLL_MS);
    await pill(page).getByText(/^Uploading \d+ changes?$/).waitFor();
    await saveScreenshot(page, 'cloud-pill-uploading');

    standIn.release();
    await eventually(async () => assert.equal((await host.invoke('cloud_status')).pending, 0));
    await page.clock.fastForward(PILL_POLL_MS);
    await pill(page).getByText('Backed up · just now').waitFor();
    await saveScreenshot(page, 'cloud-pill-ok');
    await page.getByText('Last backed up').waitFor();
    await saveScreenshot(page, 'cloud-page-ok');

    await goInApp(page, '/app/sell');
    await pill(page).getByRole('link').click();
    await atPath(page, '/app/settings/cloud');

    // The cashier's own sign-in is a change on its way up: the pill may read either state.
    const cashier = await signedIn(browser, host, store.cashiers[0]);
    await pill(cashier).getByText(/^(Backed up · just now|Uploading \d+ changes?)$/).waitFor();
    assert.equal(await pill(cashier).getByRole('link').count(), 0, "a cashier's pill is no link");
    assert.equal(await cashier.getByRole('link', { name: 'Settings' }).count(), 0);
    await cashier.close();
  });

  test('"Back up now" starts a backup, then waits until its time comes again', async () => {
    // A 30-second push interval spaces manual backups 30 seconds apart.
    await runSteps(host, [
      {
        sql: "INSERT INTO app_meta (key, value) VALUES ('cloud_sync_interval_secs', '30') ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      },
    ]);
    await cloudTab();
    await page.getByText('Changes go to the cloud automatically every 30 seconds. You can also back up by hand once every 30 seconds.').waitFor();
    await backUpNow().click();
    await page.getByText('Backing up', { exact: true }).waitFor();
    await page.getByText(/^You backed up by hand already\. You can do it again at \d{1,2}:\d\d [AP]M\./).waitFor();
    assert.equal(await backUpNow().isDisabled(), true);
    await saveScreenshot(page, 'cloud-page-backed-up-by-hand');

    await page.clock.fastForward(31_000);
    await eventually(async () => assert.equal(await backUpNow().isDisabled(), false));
    await page.getByText(/^Changes go to the cloud automatically every 30 seconds\./).waitFor();
  });

  test('changes the cloud refused are released by "Try again"', async () => {
    await cloudTab();
    // Two changes parked as the push parks them, in the plan that makes them, so no push sees them first.
    await runSteps(host, [
      ...touchStore(host, store.storeId, 2),
      {
        sql: 'UPDATE outbox SET parked = 1, attempts = 10 WHERE seq IN (SELECT seq FROM outbox WHERE synced_at IS NULL ORDER BY seq DESC LIMIT 2)',
        expectChanges: 2,
      },
    ]);
    await page.getByText('2 changes could not be uploaded.').waitFor();
    await pill(page).getByText('Cloud backup needs attention').waitFor({ timeout: POLL_WAIT_MS });
    await saveScreenshot(page, 'cloud-page-parked');

    await page.getByRole('button', { name: 'Try again' }).click();
    await page.getByText('Trying again', { exact: true }).waitFor();
    await page.getByText('2 changes could not be uploaded.').waitFor({ state: 'detached' });
    assert.equal((await host.invoke('cloud_status')).parked, 0);
  });

  test("another PC's enrolment stops this one until the owner moves the backup back", async () => {
    await cloudTab();
    await standIn.call('addLogin', { storeId: store.storeId, email: 'other-pc@stand-in.test', password: 'other-pc-secret' });
    await runSteps(host, touchStore(host, store.storeId));
    await host.invoke('cloud_sync_now');
    await eventually(async () => assert.equal((await host.invoke('cloud_status')).lastError, 'DEVICE_INACTIVE'));
    await pill(page).getByText('Cloud backup needs attention').waitFor({ timeout: POLL_WAIT_MS });
    await saveScreenshot(page, 'cloud-pill-attention');
    const inactive = page.getByText("Another computer is now using this store's cloud backup, so this one has stopped uploading.");
    await inactive.waitFor();
    await saveScreenshot(page, 'cloud-page-device-inactive');

    await page.getByRole('button', { name: 'Use cloud backup on this PC' }).click();
    const dialog = page.getByRole('dialog', { name: 'Move cloud backup to this computer?' });
    await dialog.getByText("The other computer will stop backing up. Do this only if this PC is now the store's main PC.").waitFor();
    await dialog.getByRole('button', { name: 'Use cloud backup on this PC' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Cloud backup is on').first().waitFor();
    await inactive.waitFor({ state: 'detached' });
    await eventually(async () => assert.equal((await host.invoke('cloud_status')).state, 'ok'));
  });

  test('a cloud that cannot be reached reads as offline with the changes waiting', async () => {
    await standIn.close();
    await runSteps(host, touchStore(host, store.storeId));
    await host.invoke('cloud_sync_now');
    await eventually(async () => assert.equal((await host.invoke('cloud_status')).state, 'offline'));
    await pill(page).getByText(/^Offline · \d+ changes? waiting$/).waitFor({ timeout: POLL_WAIT_MS });
    await saveScreenshot(page, 'cloud-pill-offline');
  });
});

describe("the wizard's cloud step and the restore from the cloud", () => {
  let standIn;
  let browser;
  const hosts = [];
  let linkedStoreId;

  before(async () => {
    standIn = await startCloudStandIn();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    for (const host of hosts) {
      await host.stop();
      host.cleanup();
    }
    await standIn?.close();
  });

  async function newHost(options) {
    const host = await startHost(options);
    hosts.push(host);
    return host;
  }

  test('skips by default, turns cloud backup on, and finishes into the tour', async () => {
    const host = await newHost(standIn.hostOptions());
    const page = await wizardAtCloudStep(browser, host);
    const skip = page.getByRole('button', { name: 'Skip for now' });
    await skip.waitFor();
    assert.equal(await isPrimary(skip), false, '"Skip for now" is the secondary button');
    await saveScreenshot(page, 'setup-8-cloud-intro');

    await page.getByRole('button', { name: 'Turn on cloud backup' }).click();
    await page.getByText('Cloud backup is on. The first upload runs in the background.').waitFor();
    const finish = page.getByRole('button', { name: 'Finish setup' });
    assert.equal(await isPrimary(finish), true, '"Finish setup" is the primary button once linked');
    await saveScreenshot(page, 'setup-8-cloud-on');

    await finish.click();
    await atPath(page, '/app/sell');
    await page.getByRole('region', { name: 'Getting started' }).waitFor();
    linkedStoreId = (await host.invoke('startup')).storeId;
    // The store's copy reaches the cloud, for the restore below; the finish's own rows go up now.
    await eventually(async () => {
      await host.invoke('cloud_sync_now');
      assert.equal((await host.invoke('cloud_status')).pending, 0);
    });
    await page.close();
  });

  test('a build without cloud settings says so, and "Skip for now" finishes', async () => {
    const host = await newHost();
    const page = await wizardAtCloudStep(browser, host);
    await page.getByText('Cloud backup is not available in this build of the app. Contact Kelvo.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Turn on cloud backup' }).count(), 0);
    await saveScreenshot(page, 'setup-8-cloud-not-configured');
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await atPath(page, '/app/sell');
    await page.close();
  });

  test('a new PC restores the linked store from the cloud on the owner step; its owner then signs in', async () => {
    assert.ok(linkedStoreId, 'the wizard test linked a store first');
    // First with the cloud out of reach: the dialog keeps the offline text and nothing changes.
    const options = standIn.hostOptions();
    const away = await newHost({ ...options, env: { ...options.env, QIV_CLOUD_URL: `https://127.0.0.1:${await closedPort()}` } });
    let page = await openApp(browser, away);
    await page.setViewportSize(VIEWPORT);
    await page.getByRole('button', { name: 'Set up a store here' }).click();
    await atPath(page, '/setup/owner');
    const openRestore = async () => {
      await page.getByRole('button', { name: 'Restore from the cloud' }).click();
      const dialog = page.getByRole('dialog', { name: 'Restore from the cloud' });
      await dialog.getByText('Anything already entered on this PC is replaced.', { exact: false }).waitFor();
      return dialog;
    };
    let dialog = await openRestore();
    await saveScreenshot(page, 'cloud-restore-dialog');
    await dialog.getByRole('button', { name: 'Restore now' }).click();
    await dialog.getByText("Can't reach the cloud. Check the internet connection and try again.").waitFor({ timeout: 60_000 });
    assert.equal(pathOf(page), '/setup/owner');
    await saveScreenshot(page, 'cloud-restore-offline');
    await page.close();
    await away.stop();
    hosts.splice(hosts.indexOf(away), 1);

    // The same PC with the cloud in reach restores the linked store.
    const host = await newHost({ ...options, dirs: away.dirs });
    page = await openApp(browser, host);
    await page.setViewportSize(VIEWPORT);
    await atPath(page, '/setup/owner');
    dialog = await openRestore();
    await standIn.call('scriptEnrolmentStore', linkedStoreId);
    await dialog.getByRole('button', { name: 'Restore now' }).click();
    await dialog.getByText('Downloading and checking your data… this can take a few minutes.').waitFor();
    const restored = page.getByRole('dialog', { name: 'Restored from the cloud' });
    await restored.getByText(/^\d+ records were downloaded and checked\. The app will restart\./).waitFor({ timeout: 60_000 });
    await saveScreenshot(page, 'cloud-restored');
    await restored.getByRole('button', { name: 'Restart the app' }).click();
    await atPath(page, '/login');
    await signInWithPin(page, DEFAULT_OWNER);
    await page.waitForURL((url) => url.pathname.startsWith('/app'), { timeout: 20_000 });
    assert.equal((await host.invoke('startup')).storeId, linkedStoreId);
  });
});

describe('a counter', () => {
  let standIn;
  let browser;
  let shop;

  before(async () => {
    standIn = await startCloudStandIn();
    browser = await launchBrowser();
    shop = await startLanHosts({ browser, counters: ['Till 1'], store: { cashiers: [CASHIER] }, hostOptions: standIn.hostOptions() });
    await shop.main.setUp.page.close();
  });

  after(async () => {
    await browser?.close();
    await shop?.close();
    await standIn?.close();
  });

  // A counter offers no owner at its sign-in, and Settings needs manage_settings, so its cloud
  // tab is not reached in the frame; the page's counter view is checked in its page tests.
  test('shows its link pill, never the cloud pill, while the main PC backs up to the cloud', async () => {
    await shop.main.host.invoke('cloud_link');
    const page = await signedIn(browser, shop.counters[0].host, shop.main.setUp.cashiers[0]);
    await page.getByRole('status').filter({ hasText: 'Main PC connected' }).first().waitFor();
    const forwarded = await shop.counters[0].host.invoke('cloud_status');
    assert.equal(forwarded.linked, true, "the counter reads the main PC's cloud status");
    // The pill asks at once when shown; by the time the counter's own ask has answered, it would be there.
    assert.equal(await pill(page).count(), 0, 'a counter shows its link pill, not the cloud pill');
    await saveScreenshot(page, 'cloud-counter-shell');
  });
});
