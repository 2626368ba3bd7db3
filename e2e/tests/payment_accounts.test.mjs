// The payment accounts tab in a real browser: the owner adds a wallet shown on receipts, edits
// it and switches it off and on again; "cash" clashes with the built-in account at the name
// field; the built-in row can be neither edited nor switched; a cashier never reaches the tab.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, openApp, queryRows, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };

let host;
let browser;
let owner;
let cashier;
let page;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  owner = made.owner;
  [cashier] = made.cashiers;
  page = made.page;
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  await page.getByRole('link', { name: 'Settings' }).click();
  await page.getByRole('navigation', { name: 'Settings', exact: true }).getByRole('link', { name: 'Payment accounts' }).click();
  await page.waitForURL((url) => url.pathname === '/app/settings/payment-accounts');
  await page.getByRole('heading', { name: 'Payment accounts' }).waitFor();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

const row = (name) => page.locator(`[data-testid="payment-account-row"][data-name="${name}"]`);
const accountRows = () =>
  queryRows(host, 'SELECT name, type, account_title, account_no, require_reference, show_on_receipt, is_active, sort_order, is_system FROM payment_accounts ORDER BY sort_order');

test('the owner adds a wallet shown on receipts, edits it and switches it off and on', async () => {
  await page.getByRole('button', { name: 'Add account' }).click();
  const add = page.getByRole('dialog', { name: 'Add payment account' });
  await add.waitFor();
  await eventually(async () => assert.equal(await page.evaluate(() => document.activeElement?.id), 'account-name'));
  assert.equal(await add.getByLabel('Type').inputValue(), 'wallet');
  assert.deepEqual(await add.getByLabel('Type').locator('option').allTextContents(), ['Mobile wallet', 'Bank', 'Card machine']);
  await add.getByLabel('Account name').fill('Easypaisa');
  await add.getByLabel('Account number / IBAN').fill('03001234567');
  await add.getByText('Show on receipts').click();
  await add.getByRole('button', { name: 'Save' }).click();
  await add.waitFor({ state: 'hidden' });
  await row('Easypaisa').getByText('Mobile wallet · 03001234567', { exact: true }).waitFor();
  await row('Easypaisa').getByText('On receipt', { exact: true }).waitFor();
  assert.deepEqual(await accountRows(), [
    ['Cash', 'cash', '', '', 0, 0, 1, 0, 1],
    ['Easypaisa', 'wallet', '', '03001234567', 0, 1, 1, 1, 0],
  ]);

  await row('Easypaisa').getByRole('button', { name: 'Edit' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit payment account' });
  await eventually(async () => assert.equal(await edit.getByLabel('Account name').inputValue(), 'Easypaisa'));
  await edit.getByLabel('Account title').fill('Amna Raza');
  await edit.getByText('Require transaction ID').click();
  await edit.getByRole('button', { name: 'Save' }).click();
  await edit.waitFor({ state: 'hidden' });
  await row('Easypaisa').getByText('Mobile wallet · Amna Raza · 03001234567', { exact: true }).waitFor();
  await row('Easypaisa').getByText('Needs ref', { exact: true }).waitFor();
  await saveScreenshot(page, 'settings-payment-accounts');

  await page.getByRole('button', { name: 'Deactivate: Easypaisa' }).click();
  await row('Easypaisa').getByText('Inactive', { exact: true }).waitFor();
  await page.getByText('Saved', { exact: true }).first().waitFor();
  await page.getByRole('button', { name: 'Activate: Easypaisa' }).click();
  await page.getByRole('button', { name: 'Deactivate: Easypaisa' }).waitFor();
  assert.equal(await row('Easypaisa').getByText('Inactive', { exact: true }).count(), 0);
  assert.deepEqual((await accountRows())[1], ['Easypaisa', 'wallet', 'Amna Raza', '03001234567', 1, 1, 1, 1, 0]);

  const [created] = await auditRows(host, 'payment_accounts.created');
  const id = created.entityId;
  assert.deepEqual(created, { userId: owner.id, approvedBy: null, entity: 'payment_accounts', entityId: id, details: { name: 'Easypaisa', type: 'wallet' } });
  const plain = [{ userId: owner.id, approvedBy: null, entity: 'payment_accounts', entityId: id, details: {} }];
  assert.deepEqual(await auditRows(host, 'payment_accounts.updated'), plain);
  assert.deepEqual(await auditRows(host, 'payment_accounts.deactivated'), plain);
  assert.deepEqual(await auditRows(host, 'payment_accounts.activated'), plain);
});

test('"cash" clashes with the built-in account at the name field, saving nothing', async () => {
  const before = await accountRows();
  await page.getByRole('button', { name: 'Add account' }).click();
  const add = page.getByRole('dialog', { name: 'Add payment account' });
  await add.getByLabel('Account name').fill('cash');
  await add.getByRole('button', { name: 'Save' }).click();
  await add.locator('#account-name-error').getByText('An account with this name already exists').waitFor();
  await eventually(async () => assert.equal(await add.getByLabel('Account name').getAttribute('aria-invalid'), 'true'));
  await add.getByRole('button', { name: 'Cancel' }).click();
  await add.waitFor({ state: 'hidden' });
  assert.deepEqual(await accountRows(), before);
  assert.equal((await auditRows(host, 'payment_accounts.created')).length, 1);
});

test('the built-in row has no Edit and no switch, and no type line', async () => {
  const cash = row('Cash');
  await cash.getByText('Built in', { exact: true }).waitFor();
  // Its name and its badge, and nothing else: no "Cash" type line, no "Edit".
  assert.equal(await cash.textContent(), 'CashBuilt in');
  assert.equal(await page.getByRole('button', { name: /: Cash$/ }).count(), 0);
  assert.equal(await row('Easypaisa').getByRole('button', { name: 'Edit' }).count(), 1);
});

test('the palette offers the tab to the owner', async () => {
  await page.keyboard.press('Control+K');
  const palette = page.getByRole('dialog', { name: 'Command palette' });
  await palette.getByRole('option', { name: 'Settings · Payment accounts' }).waitFor();
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'hidden' });
});

test('a cashier does not reach the tab', async () => {
  const other = await openApp(browser, host);
  await signInWithPin(other, cashier);
  await other.waitForURL((url) => url.pathname === '/app/sell', { timeout: 20_000 });
  assert.equal(await other.getByRole('link', { name: 'Settings' }).count(), 0);
  await other.evaluate((to) => {
    window.history.pushState(window.history.state, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, '/app/settings/payment-accounts');
  await other.waitForURL((url) => url.pathname === '/app/sell');
  await waitForCount(other.getByRole('heading', { name: 'Payment accounts' }), 0);
  await other.close();
});
