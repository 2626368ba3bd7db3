// First run to the selling screen through the real program: the first-run choice, all eight
// wizard steps with their refusals, a reload in the middle, the finished store's first sale
// screen with the tour, and a password reset with the code the wizard showed, after a reload of
// the reset screen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, DEFAULT_OWNER, queryRows, signInWithPin } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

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

const owner = DEFAULT_OWNER;

const atPath = (page, path) => page.waitForURL((url) => url.pathname === path, { timeout: 20_000 });

/** An address change inside the running page, as the router sees one typed or followed. */
async function goInPage(page, path) {
  await page.evaluate((to) => {
    window.history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, path);
}

async function stepTitle(page, title) {
  await page.getByRole('heading', { level: 1, name: title }).waitFor();
}

test('a new store goes from the first-run choice through the wizard to selling, and its recovery code works', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await atPath(page, '/start');
  await page.getByRole('button', { name: 'Set up a store here' }).waitFor();
  await saveScreenshot(page, 'first-run-choice');
  await page.getByRole('button', { name: 'Set up a store here' }).click();

  // Owner: the PIN confirmation must match.
  await atPath(page, '/setup/owner');
  await stepTitle(page, 'Create the owner account');
  await eventually(async () => assert.equal(await page.evaluate(() => document.activeElement?.id), 'owner-name'));
  await page.locator('#owner-name').fill(owner.name);
  await page.locator('#owner-username').fill(owner.username);
  await page.locator('#owner-password').fill(owner.password);
  await page.locator('#owner-confirm-password').fill(owner.password);
  await page.locator('#owner-pin').fill(owner.pin);
  await page.locator('#owner-confirm-pin').fill('2468');
  await page.getByRole('button', { name: 'Create owner' }).click();
  await page.getByText('PINs do not match').waitFor();
  await saveScreenshot(page, 'setup-1-owner');
  await page.locator('#owner-confirm-pin').fill(owner.pin);
  await page.getByRole('button', { name: 'Create owner' }).click();

  // Recovery: the code is read back by its last four characters.
  await atPath(page, '/setup/recovery');
  await stepTitle(page, 'Save your recovery code');
  const boxes = page.getByTestId('recovery-code').locator('span');
  await boxes.first().waitFor();
  const firstCode = (await boxes.allTextContents()).join('-');
  assert.match(firstCode, /^[A-Z0-9]+(-[A-Z0-9]+)+$/);
  await saveScreenshot(page, 'setup-2-recovery');
  const continueButton = page.getByRole('button', { name: 'Continue' });
  await page.getByRole('checkbox').click();
  const ending = firstCode.replace(/-/g, '').slice(-4);
  const wrong = [...ending].map((c) => (c === 'A' ? 'B' : 'A')).join('');
  await page.locator('#recovery-ending').fill(wrong);
  await page.getByText('That does not match the end of the code').waitFor();
  assert.equal(await continueButton.isDisabled(), true);
  await page.locator('#recovery-ending').fill(ending.toLowerCase());
  await eventually(async () => assert.equal(await page.locator('#recovery-ending').inputValue(), ending));
  await waitForCount(page.getByText('That does not match the end of the code'), 0);
  await continueButton.click();

  // Back at the recovery step, no code is made unasked; a new one must be confirmed again.
  await atPath(page, '/setup/store');
  await stepTitle(page, 'Store details');
  await goInPage(page, '/setup/recovery');
  await page.getByRole('button', { name: 'Make a new code' }).click();
  await boxes.first().waitFor();
  const code = (await boxes.allTextContents()).join('-');
  assert.notEqual(code, firstCode);
  assert.equal(await continueButton.isDisabled(), true);
  await page.getByRole('checkbox').click();
  await page.locator('#recovery-ending').fill(code.replace(/-/g, '').slice(-4));
  await continueButton.click();

  // Store: a bad phone number is refused on its field.
  await atPath(page, '/setup/store');
  await stepTitle(page, 'Store details');
  await page.getByLabel('Pharmacy name').fill('Raza Pharmacy');
  await page.getByLabel('Drug sale license').fill('DSL-0411-KHI');
  await page.getByLabel('Address').fill('Shop 4, Main Boulevard, Gulberg, Lahore');
  await page.getByLabel('Phone').fill('call me');
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByText('Enter a valid phone number').waitFor();
  await saveScreenshot(page, 'setup-3-store');
  await page.getByLabel('Phone').fill('042 3575 1234');
  await page.getByRole('button', { name: 'Continue' }).click();

  // Printer: a reload signs out; after the PIN the wizard goes on where the store stands, and
  // the steps ahead stay closed while the ones behind stay open.
  await atPath(page, '/setup/printer');
  await stepTitle(page, 'Receipt printer');
  await page.reload();
  await atPath(page, '/login');
  await signInWithPin(page, owner);
  await atPath(page, '/setup/printer');
  await stepTitle(page, 'Receipt printer');
  await goInPage(page, '/setup/cloud');
  await atPath(page, '/setup/printer');
  await stepTitle(page, 'Receipt printer');
  await goInPage(page, '/setup/store');
  await stepTitle(page, 'Store details');
  await goInPage(page, '/setup/printer');
  await stepTitle(page, 'Receipt printer');
  await saveScreenshot(page, 'setup-4-printer');
  await page.getByRole('button', { name: 'Skip for now' }).click();

  await atPath(page, '/setup/payments');
  await stepTitle(page, 'Payment accounts');
  await page.getByText('Built in').waitFor();
  await page.getByRole('button', { name: 'Add account' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Account name').fill('Easypaisa');
  await dialog.getByLabel('Account title').fill('Amna Raza');
  await dialog.getByLabel('Account number / IBAN').fill('03001234567');
  await dialog.getByText('Require transaction ID').click();
  await dialog.getByText('Show on receipts').click();
  await dialog.getByRole('button', { name: 'Save' }).click();
  await page.getByText('Mobile wallet · Amna Raza · 03001234567').waitFor();
  await page.getByText('Needs ref').waitFor();
  await page.getByText('On receipt').waitFor();
  await saveScreenshot(page, 'setup-5-payments');
  await page.getByRole('button', { name: 'Continue' }).click();

  await atPath(page, '/setup/preferences');
  await stepTitle(page, 'Preferences');
  const year = new Date().getFullYear();
  await page.getByText(`Invoices will look like INV-${year}-000001`).waitFor();
  await saveScreenshot(page, 'setup-6-preferences');
  // A prefix the store refuses keeps the step, with its text on the field.
  await page.getByLabel('Invoice prefix').fill('q1');
  await page.getByText(`Invoices will look like Q1-${year}-000001`).waitFor();
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByText('Use 2–6 letters').waitFor();
  assert.equal(new URL(page.url()).pathname, '/setup/preferences');
  await page.getByLabel('Invoice prefix').fill('');
  await page.getByText(`Invoices will look like INV-${year}-000001`).waitFor();
  await page.getByLabel('Invoice prefix').fill('rzp');
  await page.getByRole('button', { name: 'Continue' }).click();

  await atPath(page, '/setup/opening-stock');
  await stepTitle(page, 'Starting stock');
  await saveScreenshot(page, 'setup-7-opening-stock');
  await page.getByRole('button', { name: 'Continue' }).click();

  await atPath(page, '/setup/cloud');
  await stepTitle(page, 'Cloud backup');
  await page.getByRole('button', { name: 'Skip for now' }).waitFor();
  await saveScreenshot(page, 'setup-8-cloud');
  await page.getByRole('button', { name: 'Skip for now' }).click();

  await atPath(page, '/app/sell');
  await page.getByRole('region', { name: 'Getting started' }).waitFor();
  await saveScreenshot(page, 'sell-with-tour');

  // The finished store never shows the wizard again.
  await goInPage(page, '/setup/cloud');
  await atPath(page, '/app/sell');

  // The code on screen is the live one: it resets the owner's password and PIN.
  await page.getByRole('button', { name: 'Sign out' }).click();
  await atPath(page, '/login');
  await page.getByRole('button', { name: new RegExp(owner.name) }).first().click();
  await page.getByRole('button', { name: 'Forgot password?' }).click();
  await atPath(page, '/forgot');
  // A reload there boots first (the page has no database context until then) and comes back.
  const paths = [];
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame()) paths.push(new URL(frame.url()).pathname);
  });
  await page.reload();
  await page.locator('#reset-code').waitFor();
  assert.deepEqual(paths, ['/forgot', '/', '/forgot']);
  await page.locator('#reset-code').fill(firstCode);
  await page.locator('#reset-password').fill('owner-pass-2');
  await page.locator('#reset-pin').fill('8642');
  await page.getByRole('button', { name: 'Reset password' }).click();
  await page.getByText('Recovery code is incorrect').waitFor();
  await page.locator('#reset-code').fill(code);
  await page.locator('#reset-password').fill('owner-pass-2');
  await page.locator('#reset-pin').fill('8642');
  await page.getByRole('button', { name: 'Reset password' }).click();
  await atPath(page, '/app/sell');

  const created = await auditRows(host, 'auth.owner_created');
  assert.equal(created.length, 1);
  assert.deepEqual(created[0].details, { username: owner.username, role: 'owner' });
  const completed = await auditRows(host, 'setup.completed');
  assert.equal(completed.length, 1);
  assert.equal(completed[0].userId, created[0].entityId);
  assert.equal((await auditRows(host, 'auth.owner_recovery_reset')).length, 1);
  assert.deepEqual(await queryRows(host, 'SELECT invoice_prefix FROM store'), [['RZP']]);
});
