// A cashier is kept out of the owner's screens and the wizard; the owner's reset of the
// cashier's password asks the owner PIN every time, and only the right PIN lets it through.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, setUpStore, signInWithPin } from '../support/store.mjs';
import { waitForCount } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Ahmed', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };

let host;
let browser;
let store;
let page;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  store = await setUpStore(host, browser, { cashiers: [CASHIER] });
  page = store.page;
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

/** Moves the page to a path the way a link does, keeping the signed-in session in memory. */
async function goInApp(path) {
  await page.evaluate((to) => {
    window.history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);
}

test("the cashier is sent back from the owner's screens and the wizard", async () => {
  await signInWithPin(page, store.cashiers[0]);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByRole('link', { name: 'Sell', exact: true }).waitFor();
  await page.getByRole('link', { name: 'Sell' }).waitFor();
  assert.equal(await page.getByRole('link', { name: 'Settings' }).count(), 0);

  for (const path of ['/app/settings/users', '/app/reports']) {
    await goInApp(path);
    await page.waitForURL((url) => url.pathname === '/app/sell');
    await waitForCount(page.getByRole('heading', { name: 'Users' }), 0, path);
  }

  // The recovery step would make a code that resets the owner's password: it must never run.
  const codeRequests = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/ipc/issue_recovery_code') codeRequests.push(request.url());
  });
  const wentHome = page.waitForURL((url) => url.pathname === '/');
  await goInApp('/setup/recovery');
  await wentHome;
  await page.waitForURL((url) => !url.pathname.startsWith('/setup') && url.pathname !== '/');
  await waitForCount(page.getByText('Save your recovery code'), 0);
  assert.deepEqual(codeRequests, []);

  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.waitForURL((url) => url.pathname === '/login');
});

test("the owner's PIN guards a password reset: wrong PIN, cancel, then the right PIN", async () => {
  const { owner } = store;
  const bilal = store.cashiers[0];
  const pinHash = async () => (await queryRows(host, 'SELECT pin_hash FROM users WHERE id = ?', [bilal.id]))[0][0];
  const hashBefore = await pinHash();

  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'));
  await page.getByRole('link', { name: 'Settings' }).click();
  await page.getByRole('link', { name: 'Users' }).click();
  const row = page.locator('[data-testid="user-row"][data-username="bilal"]');
  await row.getByRole('button', { name: 'Reset password' }).click();
  const reset = page.getByRole('dialog', { name: 'Reset password for Bilal Ahmed' });
  await reset.getByLabel('New password').fill('fresh-pass-22');
  await reset.getByLabel('New PIN').fill('8642');
  await reset.getByRole('button', { name: 'Save' }).click();

  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.getByText("Ask the owner to enter their PIN to approve: resetting a user's password").waitFor();
  await page.keyboard.type('0000');
  await approval.getByText('Wrong owner PIN').waitFor();
  await saveScreenshot(page, 'approval-wrong-pin');

  await approval.getByRole('button', { name: 'Cancel' }).click();
  await approval.waitFor({ state: 'hidden' });
  assert.ok(await reset.isVisible(), 'the reset dialog stays open after a cancelled approval');
  assert.equal((await auditRows(host, 'auth.password_reset')).length, 0);
  assert.equal(await pinHash(), hashBefore);

  await reset.getByRole('button', { name: 'Save' }).click();
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type(owner.pin);
  await reset.waitFor({ state: 'hidden' });
  await page.getByText('Saved').first().waitFor();

  assert.deepEqual(
    (await auditRows(host, 'auth.owner_approval')).map((r) => [r.userId, r.approvedBy, r.details]),
    [[owner.id, owner.id, { approvedAction: 'users.reset_password', userId: bilal.id }]],
  );
  assert.deepEqual(
    (await auditRows(host, 'auth.owner_approval_failed')).map((r) => [r.userId, r.details]),
    [[owner.id, { approvedAction: 'users.reset_password' }]],
  );
  assert.deepEqual(
    (await auditRows(host, 'auth.password_reset')).map((r) => [r.userId, r.entityId]),
    [[owner.id, bilal.id]],
  );
  assert.notEqual(await pinHash(), hashBefore);
});
