// The settings pages in a real browser: the owner's store details with a logo and its preview,
// a footer too wide for the preview's paper, the refused logo files and phone, the preferences
// and their invoice preview, the shop's themes, this PC's printer on a PC with no printers and
// on one whose print scheduler has queues; then a cashier's own preferences, and a settings
// script that will not load.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { cupsFixtureUnavailable, startCupsFixture } from '../support/cups_fixture.mjs';
import { encodePng } from '../support/png.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const THEMES = ['graphite', 'clear', 'green', 'blue', 'night'];
const THEME_NAMES = { graphite: 'Graphite', clear: 'Clear Graphite', green: 'Pharmacy Green', blue: 'Clinic Blue', night: 'Night Counter' };

let host;
let browser;
let owner;
let cashier;
let ownerPage;

/** A PNG of a dark rounded tile with a white cross, made here so the test needs no image file. */
function logoPng(size = 96) {
  const arm = size / 6;
  return encodePng(size, size, (x, y) => {
    const cross = Math.abs(x - size / 2) < arm || Math.abs(y - size / 2) < arm;
    const inner = x > size / 5 && x < (size * 4) / 5 && y > size / 5 && y < (size * 4) / 5;
    return cross && inner ? [255, 255, 255, 255] : [16, 110, 100, 255];
  });
}

/** A file of exactly `bytes` bytes that starts like a PNG. */
function pngOfSize(bytes) {
  const buffer = Buffer.alloc(bytes);
  logoPng(8).copy(buffer);
  return buffer;
}

/** Moves the open tab to an address inside the program without reloading it (a reload signs out). */
async function goInApp(page, path) {
  await page.evaluate((to) => {
    window.history.pushState(window.history.state, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, path);
  await page.waitForURL((url) => url.pathname === path);
}

async function signedIn(user) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, user);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  return page;
}

/** Presses a save button and waits until its save has finished (the button is busy meanwhile). */
async function saveAndSettle(page, button) {
  await button.click();
  await page.locator('button[aria-busy]').waitFor({ state: 'detached' });
  assert.equal(await page.getByRole('alert').count(), 0, 'the save reported no failure');
}

async function storeValue(column) {
  const [[value]] = await queryRows(host, `SELECT ${column} FROM store`);
  return value;
}

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  owner = made.owner;
  [cashier] = made.cashiers;
  await made.page.close();
  ownerPage = await signedIn(owner);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('an unknown settings tab goes to the store page, and the tabs change the address', async () => {
  const page = ownerPage;
  await goInApp(page, '/app/settings/nowhere');
  await page.waitForURL((url) => url.pathname === '/app/settings/store');
  await eventually(async () => {
    const tabs = await page.getByRole('navigation', { name: 'Settings' }).getByRole('link').allTextContents();
    assert.deepEqual(tabs, ['Store & branding', 'Preferences', 'Themes', 'Users', 'Payment accounts', "This PC's printer", 'Counters', 'Tax', 'Backup', 'Cloud', 'About']);
  });
  await page.getByRole('link', { name: 'Preferences' }).click();
  await page.waitForURL((url) => url.pathname === '/app/settings/preferences');
});

test('store details: a footer with a long web address wraps inside the receipt paper', async () => {
  const page = ownerPage;
  await goInApp(page, '/app/settings/store');
  const footer = 'Follow us: https://www.facebook.com/ShifaPharmacyKarachiOfficialPage';
  await page.getByLabel('Receipt footer').fill(footer);
  const preview = page.getByTestId('receipt-preview');
  await preview.getByText(footer, { exact: true }).waitFor();
  await saveScreenshot(page, 'store-details-long-footer');

  const paper = await preview.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const rights = [...el.querySelectorAll('*')].map((child) => child.getBoundingClientRect().right);
    return { width: box.width, right: box.right, scrollWidth: el.scrollWidth, clientWidth: el.clientWidth, widest: Math.max(...rights) };
  });
  assert.equal(paper.width, 302);
  assert.ok(paper.scrollWidth <= paper.clientWidth, `content ${paper.scrollWidth} px on ${paper.clientWidth} px of paper`);
  assert.ok(paper.widest <= paper.right, `a line ends ${paper.widest - paper.right} px past the paper`);
});

test('store details: a PNG logo and the typed details show on the receipt preview and are saved', async () => {
  const page = ownerPage;
  await goInApp(page, '/app/settings/store');
  await page.getByLabel('Pharmacy name').fill('Shifa Pharmacy');
  await page.getByLabel('Drug sale license').fill('DSL-0421-LHR');
  await page.getByLabel('Address').fill('12 Main Boulevard, Gulberg III, Lahore');
  await page.getByLabel('Phone').fill('0300 1234567');
  await page.getByLabel('NTN (optional)').fill('4210123-4');
  await page.getByLabel('Receipt footer').fill('Get well soon');
  await page.setInputFiles('#store-logo', { name: 'logo.png', mimeType: 'image/png', buffer: logoPng() });

  const preview = page.getByTestId('receipt-preview');
  await preview.locator('img').waitFor();
  for (const text of ['Shifa Pharmacy', 'License # DSL-0421-LHR', '0300 1234567', 'NTN 4210123-4', 'Rs 55', 'Rs 1,045', 'Get well soon']) {
    await preview.getByText(text, { exact: true }).waitFor();
  }
  assert.equal(await preview.getByText(/^STRN/).count(), 0, 'an empty STRN prints nothing');
  await saveScreenshot(page, 'store-details-logo-preview');

  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.getByText('Store details saved').waitFor();
  assert.match(String(await storeValue('logo')), /^data:image\/png;base64,/);
  assert.equal(await storeValue('phone'), '0300 1234567');
  assert.equal(await storeValue('store_name'), 'Shifa Pharmacy');
  assert.equal(await storeValue('drug_license_no'), 'DSL-0421-LHR');
  const [audit] = await auditRows(host, 'store.details_updated');
  assert.equal(audit.userId, owner.id);
});

test('store details: a GIF, an oversized logo and a bad phone are refused and nothing is saved', async () => {
  const page = ownerPage;
  await goInApp(page, '/app/settings/store');
  const logoError = page.locator('#store-logo-error');

  await page.setInputFiles('#store-logo', { name: 'big.png', mimeType: 'image/png', buffer: pngOfSize(307_201) });
  await logoError.getByText('Logo must be smaller than 300 KB').waitFor();
  // Exactly 300 KB is taken (the check is on the size before reading).
  await page.setInputFiles('#store-logo', { name: 'edge.png', mimeType: 'image/png', buffer: pngOfSize(307_200) });
  await logoError.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Remove' }).click();
  await page.setInputFiles('#store-logo', { name: 'logo.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
  await logoError.getByText('Choose a PNG, JPG or WebP image').waitFor();
  await page.getByLabel('Phone').fill('12345');
  await page.getByLabel('Address').fill('Shop');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.locator('#store-phone-error').getByText('Enter a valid phone number').waitFor();
  await page.locator('#store-address-error').getByText('Enter the full shop address').waitFor();
  await saveScreenshot(page, 'store-details-errors');

  assert.equal(await storeValue('phone'), '0300 1234567');
  assert.match(String(await storeValue('logo')), /^data:image\/png;base64,/);
  assert.equal((await auditRows(host, 'store.details_updated')).length, 1);
});

test('preferences: the invoice preview follows the prefix, and tax and prefix are saved', async () => {
  const page = ownerPage;
  await goInApp(page, '/app/settings/preferences');
  const year = new Date().getFullYear();
  const example = page.getByTestId('invoice-example');
  await page.getByLabel('Invoice prefix').fill('');
  await example.getByText(`Invoices will look like INV-${year}-000001`).waitFor();
  await page.getByLabel('Invoice prefix').fill('abc');
  await example.getByText(`Invoices will look like ABC-${year}-000001`).waitFor();
  await page.getByLabel('Default sales tax %').fill('17.5');
  // The PC's own start-up switch appears once the PC has answered.
  await page.getByText('Start Quorvex when this PC starts').waitFor();
  await saveScreenshot(page, 'preferences-preview');

  await page.getByRole('button', { name: 'Save preferences' }).click();
  await page.getByText('Preferences saved').waitFor();
  assert.equal(await storeValue('default_tax_bps'), 1750);
  assert.equal(await storeValue('invoice_prefix'), 'ABC');

  await page.getByLabel('Invoice prefix').fill('A1');
  await page.getByLabel('Default sales tax %').fill('');
  await page.getByRole('button', { name: 'Save preferences' }).click();
  await page.locator('#pref-prefix-error').getByText('Use 2–6 letters').waitFor();
  await page.getByRole('alert').getByText('Enter a number').waitFor();
  assert.equal(await storeValue('invoice_prefix'), 'ABC');
});

test('themes: the shop theme re-colours the shell at once, night and back', async () => {
  const page = ownerPage;
  await goInApp(page, '/app/settings/themes');
  await saveScreenshot(page, 'themes-page');
  const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-qiv-theme'));
  for (const id of [...THEMES.slice(1), 'graphite']) {
    await page.getByRole('radio', { name: new RegExp(`^${THEME_NAMES[id]}`) }).click();
    await page.waitForFunction((want) => document.documentElement.getAttribute('data-qiv-theme') === want, id);
    await page.getByRole('radio', { name: new RegExp(`^${THEME_NAMES[id]}`) }).and(page.locator('[data-state=checked]')).waitFor();
    await saveScreenshot(page, `shell-theme-${id}`);
  }
  assert.equal(await theme(), 'graphite');
  assert.equal(await storeValue('theme'), 'graphite');
  const saved = (await auditRows(host, 'store.theme_updated')).map((a) => a.details.theme);
  assert.deepEqual(saved, [...THEMES.slice(1), 'graphite']);
});

test('printer: without printers the name is typed, Test print waits for it, and the save reaches this PC', async () => {
  const page = ownerPage;
  await goInApp(page, '/app/settings/printer');
  const name = page.getByLabel('Printer', { exact: true });
  await name.waitFor();
  assert.equal(await name.evaluate((el) => el.tagName), 'INPUT');
  const test = page.getByRole('button', { name: 'Test print' });
  assert.equal(await test.isDisabled(), true);
  await page.getByText('This PC only makes bills').waitFor();
  await saveScreenshot(page, 'printer-no-printers');

  await name.fill('BC-85AC');
  assert.equal(await test.isDisabled(), false);
  await page.getByRole('tab', { name: '58 mm' }).click();
  await saveAndSettle(page, page.getByRole('button', { name: 'Save', exact: true }));
  const rows = await queryRows(host, "SELECT printer_name, paper_width FROM devices WHERE kind = 'main'");
  assert.deepEqual(rows, [['BC-85AC', 58]]);
});

test('printer: the scheduler\'s queues are listed default first, and Test print and Open drawer now reach the chosen one', async (t) => {
  const unavailable = cupsFixtureUnavailable();
  if (unavailable !== null) {
    t.skip(unavailable);
    return;
  }
  const scheduler = await startCupsFixture({ queues: ['Alpha', 'BC-85AC', 'Zeta'], defaultQueue: 'BC-85AC' });
  const printingHost = await startHost({ cupsServer: scheduler.socket });
  try {
    const made = await setUpStore(printingHost, browser);
    const page = made.page;
    await signInWithPin(page, made.owner);
    await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
    await goInApp(page, '/app/settings/printer');
    const name = page.getByLabel('Printer', { exact: true });
    await name.waitFor();
    await eventually(async () => {
      assert.equal(await name.evaluate((el) => el.tagName), 'SELECT');
      assert.deepEqual(await name.evaluate((el) => Array.from(el.options, (o) => o.value)), ['', 'BC-85AC', 'Alpha', 'Zeta']);
      assert.equal(await name.inputValue(), 'BC-85AC');
    });

    await page.getByRole('tab', { name: '58 mm' }).click();
    await page.getByLabel('Open the cash drawer').click();
    await page.getByRole('button', { name: 'Test print' }).click();
    await page.getByText('Test slip sent to the printer').waitFor();
    await page.getByRole('button', { name: 'Open drawer now' }).click();
    await page.locator('button[aria-busy]').waitFor({ state: 'detached' });
    await scheduler.waitForJobs('BC-85AC', 2);

    assert.deepEqual(scheduler.titles('BC-85AC'), ['Test print', 'Open drawer']);
    const kick = [27, 64, 27, 112, 0, 25, 250];
    const landed = [...scheduler.captured('BC-85AC')];
    const slip = landed.slice(0, -kick.length);
    assert.deepEqual(landed.slice(-kick.length), kick, 'the kick lands whole after the slip');
    const text = String.fromCharCode(...slip);
    for (const part of ['TEST PRINT', 'Printer' + ' '.repeat(32 - 7 - 7) + 'BC-85AC', 'Paper width' + ' '.repeat(32 - 11 - 5) + '58 mm', 'If you can read this, the printer works.']) {
      assert.ok(text.includes(part), part);
    }
    assert.deepEqual(slip.slice(-5), [27, 112, 0, 25, 250], 'the slip kicks the drawer when it is on');
    assert.equal(scheduler.captured('Alpha').length, 0);
    await page.close();
  } finally {
    await printingHost.stop();
    printingHost.cleanup();
    scheduler.stop();
  }
});

test('cashier: My preferences saves own colours, an own lock time and this PC\'s printer, leaving bill-only as it was', async () => {
  await setBillOnly(true);
  const page = await signedIn(cashier);
  await page.getByRole('button', { name: 'My preferences' }).click();
  const dialog = page.getByRole('dialog', { name: 'My preferences' });
  const ownTheme = async () => (await queryRows(host, 'SELECT theme FROM users WHERE id = ?', [cashier.id]))[0][0];
  // An own theme re-colours this user's screen at once; "Same as the shop" keeps none.
  await dialog.getByRole('radio', { name: /^Night Counter/ }).click();
  await page.waitForFunction(() => document.documentElement.getAttribute('data-qiv-theme') === 'night');
  assert.equal(await ownTheme(), 'night');
  await dialog.getByRole('radio', { name: /^Same as the shop/ }).click();
  await page.waitForFunction(() => document.documentElement.getAttribute('data-qiv-theme') === 'graphite');
  assert.equal(await ownTheme(), null);

  await dialog.getByRole('tab', { name: 'Screen lock' }).click();
  await dialog.getByLabel('Lock my screen after').fill('3');
  await saveAndSettle(page, dialog.getByRole('button', { name: 'Save lock time' }));
  const [[minutes]] = await queryRows(host, 'SELECT auto_lock_minutes FROM users WHERE id = ?', [cashier.id]);
  assert.equal(minutes, 3);

  await dialog.getByRole('tab', { name: 'Receipt printer' }).click();
  await dialog.getByLabel('Printer', { exact: true }).fill('Counter Printer');
  assert.equal(await dialog.getByText('This PC only makes bills').count(), 0);
  await dialog.getByLabel('Open the cash drawer').click();
  assert.equal(await dialog.getByRole('button', { name: 'Open drawer now' }).count(), 0);
  await dialog.getByRole('button', { name: 'Save printer' }).click();
  await dialog.waitFor({ state: 'detached' });
  const rows = await queryRows(host, "SELECT printer_name, cash_drawer, bill_only FROM devices WHERE kind = 'main'");
  assert.deepEqual(rows, [['Counter Printer', 1, 1]]);
  const [audit] = (await auditRows(host, 'devices.printer_updated')).slice(-1);
  assert.equal(audit.userId, cashier.id);
  await page.close();
});

test('a settings script that will not load reloads the page once when its route loads it, then shows the error card', async () => {
  const generic = 'Something went wrong. Please try again.';
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  let firstAbort;
  const fetchedAhead = new Promise((resolve) => {
    firstAbort = resolve;
  });
  await page.route('**/assets/SettingsScreen-*.js', (route) => {
    firstAbort();
    return route.abort();
  });
  let loads = 0;
  page.on('load', () => {
    loads += 1;
  });
  await page.goto(host.url);
  // The shell fetches the settings screen ahead as soon as its link shows; that failure is quiet.
  await signInWithPin(page, owner);
  await fetchedAhead;
  await page.getByRole('link', { name: 'Settings' }).waitFor();
  assert.equal(loads, 1, 'a failed fetch ahead reloads nothing');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('qiv.chunkReloaded')), null);

  // Opening the screen loads its script again; that failure reloads the page, and the reload
  // signs the owner out.
  const reloaded = page.waitForEvent('load');
  await page.getByRole('link', { name: 'Settings' }).click();
  await reloaded;
  assert.equal(loads, 2);
  await signInWithPin(page, owner);
  await page.getByRole('link', { name: 'Settings' }).click();
  const card = page.getByRole('alert').filter({ hasText: generic });
  await card.waitFor();
  await saveScreenshot(page, 'settings-script-failed');
  assert.equal((await card.textContent()).split(generic).length, 2, 'the generic text shows once');
  assert.equal(loads, 2, 'no second reload');
  assert.equal(new URL(page.url()).pathname, '/app/settings/store');

  // The rest of the page keeps working.
  await page.getByRole('link', { name: 'Sell' }).click();
  await page.waitForURL((url) => url.pathname === '/app/sell');
  assert.equal(loads, 2);
  await page.close();
});

/** Sets this PC's bill-only flag behind the page's back, to see that a cashier's save keeps it. */
async function setBillOnly(on) {
  await runSteps(host, [{ sql: "UPDATE devices SET bill_only = ? WHERE kind = 'main'", params: [on ? 1 : 0], expectChanges: 1 }]);
}
