// PIN sign-in for a cashier the owner adds on the users page: the tiles put the last user
// first, five wrong PINs lock the cashier out for a minute, and after it the right PIN works.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Ahmed', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };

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

/** Moves the page to a path the way a link does, keeping the signed-in session in memory. */
async function goInApp(page, path) {
  await page.evaluate((to) => {
    window.history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);
}

async function waitFor(check, what) {
  for (let i = 0; i < 200; i += 1) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test('a cashier added on the users page signs in with his PIN after a lock-out', async () => {
  const { owner, page: setupPage } = await setUpStore(host, browser);
  await setupPage.close();

  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.clock.install();
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname === '/login', { timeout: 20_000 });

  // The owner adds the cashier; a taken username is refused on its field first.
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'));
  await goInApp(page, '/app/settings/users');
  await page.getByRole('heading', { name: 'Users' }).waitFor();
  await page.getByRole('button', { name: 'Add cashier' }).click();
  const dialog = page.getByRole('dialog', { name: 'Add cashier' });
  await dialog.getByLabel('Full name').fill(CASHIER.name);
  await dialog.getByLabel('Username').fill('AMNA');
  await dialog.getByLabel('Password').fill(CASHIER.password);
  await dialog.getByLabel('PIN (4 digits)').fill(CASHIER.pin);
  await dialog.getByLabel('Maximum discount %').fill('12.5');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.getByText('This username is already taken').waitFor();
  await eventually(async () => assert.equal(await dialog.getByLabel('Username').getAttribute('aria-invalid'), 'true'));
  await dialog.getByLabel('Username').fill(CASHIER.username);
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'hidden' });
  const row = page.locator('[data-testid="user-row"][data-username="bilal"]');
  await row.getByText('bilal · Cashier · Discount up to 12.5% · Last login: Never').waitFor();
  assert.deepEqual(await queryRows(host, "SELECT max_discount_bps, role FROM users WHERE username = 'bilal'"), [[1250, 'cashier']]);
  await saveScreenshot(page, 'users-page');

  // A reload ends the session: the sign-in screen lists the owner, the last user, first.
  await page.goto(`${host.origin}/`);
  await page.waitForURL((url) => url.pathname === '/login');
  const tiles = page.getByRole('listitem');
  await tiles.nth(1).waitFor();
  await eventually(async () => assert.match(await tiles.nth(0).innerText(), /Amna Raza/));

  await page.getByRole('button', { name: /Bilal Ahmed/ }).click();
  const pin = page.getByLabel('PIN', { exact: true });
  for (let i = 1; i <= 5; i += 1) {
    await pin.click();
    await page.keyboard.type('1111');
    await waitFor(async () => (await auditRows(host, 'auth.pin_failed')).length === i, `wrong PIN ${i}`);
  }
  await page.getByText('Wrong PIN').waitFor();
  await pin.click();
  await page.keyboard.type(CASHIER.pin);
  await page.getByText('Too many wrong attempts. Please wait and try again.').waitFor();
  await saveScreenshot(page, 'lockout-text');
  assert.equal(new URL(page.url()).pathname, '/login');

  await page.clock.fastForward(60_000);
  await pin.click();
  await page.keyboard.type(CASHIER.pin);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'));

  const bilal = (await queryRows(host, "SELECT id FROM users WHERE username = 'bilal'"))[0][0];
  const failed = await auditRows(host, 'auth.pin_failed');
  assert.equal(failed.length, 5);
  assert.ok(failed.every((r) => r.userId === bilal), JSON.stringify(failed));
  const logins = (await auditRows(host, 'auth.login')).filter((r) => r.userId === bilal);
  assert.deepEqual(logins.map((r) => r.details), [{ method: 'pin' }]);

  // The cashier signed in last, so his tile now comes first.
  await page.goto(`${host.origin}/`);
  await page.waitForURL((url) => url.pathname === '/login');
  await tiles.nth(1).waitFor();
  await eventually(async () => {
    assert.match(await tiles.nth(0).innerText(), /Bilal Ahmed/);
    assert.match(await tiles.nth(1).innerText(), /Amna Raza/);
  });
  await saveScreenshot(page, 'login-tiles');
});
