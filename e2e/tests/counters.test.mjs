// The main PC's counters page in a real browser against the real hub: the tab right after the
// start and only for the owner of a main PC; the header, the hub line and the hint; "Add a
// counter" with its spaced code, countdown and fingerprint, closed by a counter that pairs
// (the Node fake counter) and leaving no code behind when closed early; renaming onto a taken
// name; bills only on this PC; closing a shift left open; removing a counter, which the hub
// then refuses; and a hub that could not open its port, served again by "Try again".
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { fakeCounterRequest, pairFakeCounter } from '../support/fake_counter.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const COUNTERS_PATH = '/app/settings/counters';

let host;
let browser;
let owner;
let cashier;
let page;
let counter;

/** Moves the open tab to an address inside the program without reloading it (a reload signs out). */
async function goInApp(tab, path) {
  await tab.evaluate((to) => {
    window.history.pushState(window.history.state, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, path);
}

async function signedIn(onHost, user, prepare = async () => {}) {
  const tab = await browser.context.newPage();
  await tab.setViewportSize({ width: 1366, height: 800 });
  await prepare(tab);
  await tab.goto(onHost.url);
  await signInWithPin(tab, user);
  await tab.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  return tab;
}

const settingsTabs = (tab) => tab.getByRole('navigation', { name: 'Settings' }).getByRole('link');
const shortFingerprint = (sha256) => sha256.slice(0, 16).toUpperCase().match(/.{4}/g).join(' ');
const spaced = (code) => `${code.slice(0, 3)} ${code.slice(3)}`;
const deviceLine = (tab, name) => tab.getByRole('listitem').filter({ has: tab.getByText(name, { exact: true }) });

/** Answers of one command the page sent, in the order they came back (each body as {ok} or {err}). */
function watchAnswers(tab, command) {
  const answers = [];
  const waiters = [];
  tab.on('response', async (response) => {
    if (!response.url().endsWith(`/ipc/${command}`)) return;
    answers.push(await response.json());
    for (const w of waiters.splice(0)) w();
  });
  return {
    answers,
    /** Resolves once `count` answers came back. */
    async upTo(count) {
      while (answers.length < count) await new Promise((resolve) => waiters.push(resolve));
      return answers[count - 1];
    },
  };
}

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  owner = made.owner;
  [cashier] = made.cashiers;
  await made.page.close();
  page = await signedIn(host, owner);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('right after the start the owner of the main PC sees the counters tab', async () => {
  await goInApp(page, COUNTERS_PATH);
  await page.getByRole('heading', { name: 'Counters', exact: true }).waitFor();
  await eventually(async () =>
    assert.deepEqual(await settingsTabs(page).allTextContents(), [
      'Store & branding', 'Preferences', 'Themes', 'Users', 'Payment accounts', "This PC's printer", 'Counters', 'Tax', 'Backup', 'Cloud', 'About',
    ]),
  );
});

test('a cashier never sees the tab, nor does the owner on a PC that is not the main PC', async () => {
  const cashierTab = await signedIn(host, cashier);
  await goInApp(cashierTab, COUNTERS_PATH);
  await cashierTab.waitForURL((url) => url.pathname !== COUNTERS_PATH);
  await waitForCount(cashierTab.getByRole('heading', { name: 'Counters', exact: true }), 0);
  await cashierTab.close();

  // The page learns the PC's role from lan_mode alone; answered "single", it is a stand-alone PC.
  const standAlone = await signedIn(host, owner, (tab) =>
    tab.route('**/ipc/lan_mode', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: 'single' }) })),
  );
  await goInApp(standAlone, COUNTERS_PATH);
  await standAlone.waitForURL((url) => url.pathname === '/app/settings/store');
  await eventually(async () => assert.ok(!(await settingsTabs(standAlone).allTextContents()).includes('Counters')));
  await standAlone.close();
});

test('header, the hub line with the addresses and port, and the network hint before any counter connected', async () => {
  const status = await host.invoke('lan_status');
  assert.equal(status.mode, 'main');
  assert.equal(status.listening, true);
  await goInApp(page, COUNTERS_PATH);
  await page
    .getByText("The PCs that sell from this PC's data over the shop's network. Keep this PC switched on (on the UPS) while the counters work.")
    .waitFor();
  const hubLine = page.getByTestId('hub-line');
  const expected =
    status.addresses.length > 0
      ? `Counters connect to ${status.addresses.join(', ')} · port ${status.port}`
      : 'This PC has no network address right now. Check its network cable or Wi-Fi.';
  await eventually(async () => assert.equal((await hubLine.textContent()).replace(/\s+/g, ' ').trim(), expected));
  await page.getByText(/^No counter has connected yet\. If counters can't connect, set this network to Private on this PC/).waitFor();
  await page.getByText('PCs in this shop', { exact: true }).waitFor();
  const main = deviceLine(page, 'Main PC');
  await main.getByText(/^This PC · Version .+ · No receipt printer$/).waitFor();
  assert.equal(await main.getByRole('button', { name: 'Remove Main PC' }).count(), 0);
  assert.equal(await main.getByRole('button', { name: 'Choose the cashier of Main PC' }).count(), 0);
  await eventually(async () => assert.equal(await page.getByRole('button', { name: 'Add a counter' }).isEnabled(), true));
  await saveScreenshot(page, 'counters-screen');
});

test('Add a counter: the spaced code, its countdown and the fingerprint; a counter that pairs closes the window', async () => {
  const codes = watchAnswers(page, 'lan_pairing_code');
  await page.getByRole('button', { name: 'Add a counter' }).click();
  const { ok: issued } = await codes.upTo(1);
  const dialog = page.getByRole('dialog', { name: 'Add a counter' });
  const shown = dialog.getByLabel(`Pairing code ${spaced(issued.code)}`);
  assert.equal(await shown.textContent(), spaced(issued.code));
  assert.match(spaced(issued.code), /^\d{3} \d{3}$/);
  assert.equal(await dialog.getByTestId('pairing-fingerprint').textContent(), issued.fingerprint);

  // The countdown goes down a second at a time.
  const countdown = dialog.getByText(/^Expires in \d+:\d\d$/);
  const first = await countdown.textContent();
  await page.waitForFunction(
    (before) => [...document.querySelectorAll('[role=dialog] span')].some((el) => /^Expires in \d+:\d\d$/.test(el.textContent) && el.textContent !== before),
    first,
  );
  const seconds = (text) => {
    const [, m, s] = /(\d+):(\d\d)$/.exec(text);
    return Number(m) * 60 + Number(s);
  };
  assert.ok(seconds(await countdown.textContent()) < seconds(first));
  await saveScreenshot(page, 'counters-add-window');

  const status = await host.invoke('lan_status');
  counter = await pairFakeCounter({ port: status.port, code: issued.code, name: 'Front counter' });
  assert.equal(shortFingerprint(counter.serverCertSha256), issued.fingerprint);
  await dialog.waitFor({ state: 'detached' });
  await page.getByText('Front counter is connected', { exact: true }).waitFor();
  await deviceLine(page, 'Front counter').getByText('Counter', { exact: true }).waitFor();
});

test('closing the window before the code arrives leaves no code open on the hub', async () => {
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  let asked;
  const sent = new Promise((resolve) => {
    asked = resolve;
  });
  await page.route('**/ipc/lan_pairing_code', async (route) => {
    asked();
    await held;
    await route.continue();
  });
  const codes = watchAnswers(page, 'lan_pairing_code');
  const cancels = watchAnswers(page, 'lan_cancel_pairing');
  await page.getByRole('button', { name: 'Add a counter' }).click();
  await sent;
  await page.keyboard.press('Escape');
  await page.getByRole('dialog', { name: 'Add a counter' }).waitFor({ state: 'detached' });
  await cancels.upTo(1);
  release();
  const { ok: late } = await codes.upTo(1);
  // The answer came after the window closed: the page withdraws that code too.
  await cancels.upTo(2);
  await page.unroute('**/ipc/lan_pairing_code');

  const status = await host.invoke('lan_status');
  await assert.rejects(pairFakeCounter({ port: status.port, code: late.code, name: 'Late counter' }), (refusal) => {
    assert.equal(refusal.message, 'No pairing code is open on the main PC. Click Add a counter there first.');
    return true;
  });
});

test('renaming onto a name another PC has shows under the field; a free name is saved', async () => {
  await page.getByRole('button', { name: 'Rename Front counter' }).click();
  const dialog = page.getByRole('dialog', { name: 'Rename Front counter' });
  await dialog.getByText('The name shows on receipts and reports.').waitFor();
  const field = dialog.getByLabel('Name');
  await field.fill('Main PC');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.getByRole('alert').getByText('Another PC already has this name', { exact: true }).waitFor();
  await eventually(async () => assert.equal(await field.getAttribute('aria-invalid'), 'true'));
  await saveScreenshot(page, 'counters-rename-taken');

  await field.fill('Till 1');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
  await deviceLine(page, 'Till 1').waitFor();
  assert.deepEqual((await auditRows(host, 'devices.renamed')).map((r) => [r.userId, r.details]), [[owner.id, { from: 'Front counter', to: 'Till 1' }]]);
});

test('bills only on this PC takes effect on the selling screen at once', async () => {
  await page.getByRole('button', { name: 'Make Main PC bills only' }).click();
  await page.getByText('Main PC now only makes bills', { exact: true }).waitFor();
  await deviceLine(page, 'Main PC').getByText('Bills only', { exact: true }).waitFor();
  await goInApp(page, '/app/sell');
  await page.getByLabel('Opening cash (Rs)').fill('500');
  await page.getByRole('button', { name: 'Open shift' }).click();
  await page.locator('aside').getByRole('button', { name: /Create bill/ }).waitFor();

  await goInApp(page, COUNTERS_PATH);
  await page.getByRole('button', { name: 'Let Main PC take payments too' }).click();
  await page.getByText('Main PC takes payments again', { exact: true }).waitFor();
  assert.deepEqual(await queryRows(host, "SELECT bill_only FROM devices WHERE kind = 'main'"), [[0]]);
});

test("a shift left open is listed with its PC, and the owner closes it from here", async () => {
  const shifts = page.getByRole('region', { name: 'Open shifts' });
  await shifts.getByText('A shift counts the cash drawer of the PC it was opened on. Close one here when the cashier cannot close it at that PC.').waitFor();
  await shifts.getByText(/^Main PC · opened \d{1,2} [A-Z][a-z]{2} \d{4}, \d{1,2}:\d{2} [AP]M$/).waitFor();
  await saveScreenshot(page, 'counters-open-shift');
  await shifts.getByRole('button', { name: `Close ${owner.name}’s shift` }).click();
  const dialog = page.getByRole('dialog', { name: 'Close shift' });
  await dialog.getByLabel('Counted cash (Rs)').fill('500');
  await dialog.getByRole('button', { name: 'Close shift' }).click();
  await page.getByText('Shift closed').waitFor();
  await shifts.waitFor({ state: 'detached' });
  assert.deepEqual(await queryRows(host, 'SELECT count(*) FROM shifts WHERE closed_at IS NULL'), [[0]]);
});

test('removing a counter takes it off the list, and the hub refuses its next request', async () => {
  await page.getByRole('button', { name: 'Remove Till 1' }).click();
  const dialog = page.getByRole('dialog', { name: 'Remove Till 1?' });
  await dialog.getByText('It stops working at once. To use it again, pair it with a new code. Its sales stay in the reports.').waitFor();
  await dialog.getByRole('button', { name: 'Remove', exact: true }).click();
  await page.getByText('Till 1 was removed', { exact: true }).waitFor();
  await deviceLine(page, 'Till 1').waitFor({ state: 'detached' });
  assert.deepEqual((await auditRows(host, 'devices.revoked')).map((r) => r.details), [{ name: 'Till 1' }]);

  const status = await host.invoke('lan_status');
  const { deviceId, deviceSecret, serverCertSha256 } = counter;
  const answer = await fakeCounterRequest({ port: status.port, pin: serverCertSha256, deviceId, deviceSecret }, '/v1/hello', {
    appVersion: '0.2.4',
    migrationsSha256: '',
  });
  assert.equal(answer.status, 401);
  assert.deepEqual(answer.body, { code: 'LAN_REVOKED', message: 'The owner removed this counter. Pair it again to use it.' });
});

test('a hub that could not open its port says so, and "Try again" serves once the port is free', async () => {
  const blocker = createServer();
  await new Promise((resolve) => blocker.listen(0, '127.0.0.1', resolve));
  const port = blocker.address().port;
  const busy = await startHost({ env: { QIV_LAN_PORT: String(port) } });
  try {
    const made = await setUpStore(busy, browser);
    await made.page.close();
    const tab = await signedIn(busy, made.owner);
    await goInApp(tab, COUNTERS_PATH);
    const alert = tab.getByRole('alert').filter({ hasText: 'Counters cannot connect to this PC' });
    await alert.getByText(new RegExp(`^The network port could not be opened \\(io error: port ${port}: .+\\)\\. Close any other program that uses it, then try again\\.$`)).waitFor();
    assert.equal(await tab.getByRole('button', { name: 'Add a counter' }).isEnabled(), false);
    await saveScreenshot(tab, 'counters-hub-down');

    await new Promise((resolve) => blocker.close(resolve));
    await alert.getByRole('button', { name: 'Try again' }).click();
    await tab.getByText('This PC is serving counters again', { exact: true }).waitFor();
    await tab.getByTestId('hub-line').waitFor();
    assert.equal(await alert.count(), 0);
    assert.deepEqual(await busy.invoke('lan_status').then((s) => [s.listening, s.port, s.error]), [true, port, null]);
    await tab.close();
  } finally {
    blocker.close();
    await busy.stop();
    busy.cleanup();
  }
});
