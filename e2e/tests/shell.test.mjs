// The frame around the signed-in screens, driven in the browser against the real program:
// shortcuts, the palette, what a cashier may reach, the idle lock and the first-use tour.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, openApp, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };

let host;
let browser;
let owner;
let cashier;
let storeId;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  await made.page.close();
  ({ owner, storeId } = made);
  [cashier] = made.cashiers;
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

const pathOf = (page) => new URL(page.url()).pathname;

async function signedIn(user, { viewport = { width: 1366, height: 800 }, clock = false } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  if (clock) await page.clock.install();
  await page.goto(host.url);
  await signInWithPin(page, user);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  // The frame's keys work once the frame shows, as they do for someone looking at it.
  await page.getByRole('link', { name: 'Sell', exact: true }).waitFor();
  return page;
}

/** Goes to an address inside the running page, as typing it in the window would without a reload. */
async function goInside(page, path) {
  await page.evaluate((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

const palette = (page) => page.getByRole('dialog', { name: 'Command palette' });
const paletteOptions = (page) => palette(page).getByRole('option');

test('owner: F1 and F3 move between sell and purchases, not while the palette is open', async () => {
  const page = await signedIn(owner);
  await page.getByRole('link', { name: 'Settings' }).waitFor();
  await saveScreenshot(page, 'shell-1366');

  await page.keyboard.press('F3');
  await page.waitForURL((url) => url.pathname === '/app/purchases');
  await page.keyboard.press('F1');
  await page.waitForURL((url) => url.pathname === '/app/sell');

  await page.keyboard.press('Control+K');
  await palette(page).waitFor();
  await page.keyboard.press('F3');
  assert.equal(pathOf(page), '/app/sell');
  assert.equal(await palette(page).isVisible(), true);
  await page.keyboard.press('Control+K');
  await palette(page).waitFor({ state: 'hidden' });

  await goInside(page, '/app/settings');
  await page.waitForURL((url) => url.pathname === '/app/settings/store');
  await page.close();
});

test('owner: the palette filters its entries and offers the settings pages', async () => {
  const page = await signedIn(owner);
  await page.keyboard.press('Control+K');
  await palette(page).waitFor();
  const all = await eventually(async () => {
    const options = await paletteOptions(page).allTextContents();
    assert.ok(options.includes('Settings · About'), options.join(' | '));
    assert.ok(options.some((text) => text.startsWith('Sell') && text.endsWith('F1')));
    // A PC with a store serves counters from its start, so its owner is offered their page.
    assert.ok(options.includes('Settings · Counters'), options.join(' | '));
    return options;
  });
  await page.keyboard.press('Escape');
  await palette(page).waitFor({ state: 'hidden' });
  // Every settings page offered opens as a tab of its own (no entry lands on another page); the
  // palette offers every tab but Tax.
  await goInside(page, '/app/settings/store');
  const tabRow = page.getByRole('navigation', { name: 'Settings', exact: true });
  await tabRow.waitFor();
  const offered = all.filter((text) => text.startsWith('Settings · ')).map((text) => text.slice('Settings · '.length));
  assert.ok(!offered.includes('Tax'), offered.join(' | '));
  await eventually(async () =>
    assert.deepEqual(offered, (await tabRow.getByRole('link').allTextContents()).filter((text) => text !== 'Tax')),
  );
  await page.keyboard.press('Control+K');
  await palette(page).waitFor();

  await page.keyboard.type('12');
  await palette(page).getByText('Nothing matches.').waitFor();
  assert.equal(await paletteOptions(page).count(), 0);
  await saveScreenshot(page, 'palette-12');

  await page.keyboard.press('Control+A');
  await page.keyboard.type('purch');
  await palette(page).getByRole('option', { name: /Purchases/ }).waitFor();
  await eventually(async () => assert.deepEqual(await paletteOptions(page).allTextContents(), ['PurchasesF3']));
  await page.keyboard.press('Enter');
  await palette(page).waitFor({ state: 'hidden' });
  await page.waitForURL((url) => url.pathname === '/app/purchases');

  // Reopened, the palette starts from an empty query.
  await page.keyboard.press('Control+K');
  await eventually(async () => assert.equal(await palette(page).getByRole('combobox').inputValue(), ''));
  await page.close();
});

test('owner: the narrow window shows the icon sidebar', async () => {
  const page = await signedIn(owner, { viewport: { width: 1024, height: 800 } });
  const settings = page.getByRole('link', { name: 'Settings' });
  await settings.waitFor();
  await eventually(async () => assert.equal(await settings.textContent(), '', 'no labels below 1200 px'));
  assert.equal(Math.round((await page.locator('aside').boundingBox()).width), 64);
  await saveScreenshot(page, 'shell-1024');
  await page.close();
});

test('cashier: no settings anywhere, guarded addresses go to sell, Ctrl+K works over a dialog', async () => {
  const page = await signedIn(cashier);
  await page.getByRole('link', { name: 'Sell' }).waitFor();
  assert.equal(await page.getByRole('link', { name: 'Settings' }).count(), 0);
  assert.equal(await page.getByRole('link', { name: 'Reports' }).count(), 0);
  await saveScreenshot(page, 'shell-cashier');

  for (const path of ['/app/reports', '/app/settings/users', '/app/settings']) {
    await goInside(page, path);
    await page.waitForURL((url) => url.pathname === '/app/sell');
  }

  // Over the My preferences dialog F1 does nothing, while Ctrl+K still opens the palette.
  await goInside(page, '/app/inventory');
  await page.waitForURL((url) => url.pathname === '/app/inventory');
  await page.getByRole('button', { name: 'My preferences' }).click();
  await page.getByRole('dialog', { name: 'My preferences' }).waitFor();
  await page.keyboard.press('F1');
  assert.equal(pathOf(page), '/app/inventory');
  await page.keyboard.press('Control+K');
  await palette(page).waitFor();
  await eventually(async () => {
    const options = await paletteOptions(page).allTextContents();
    assert.ok(options.includes('Lock the screen'));
    assert.ok(!options.some((text) => text.startsWith('Settings')), options.join(' | '));
  });
  await page.close();
});

test('idle lock: a key press keeps the session, a minute idle locks it, the PIN opens it again', async () => {
  await runSteps(host, [{ sql: 'UPDATE store SET auto_lock_minutes = 1 WHERE store_id = ?', params: [storeId], expectChanges: 1 }]);
  const lockedBefore = (await auditRows(host, 'auth.locked')).length;
  const page = await signedIn(cashier, { clock: true });

  await page.clock.fastForward(50_000);
  await page.keyboard.press('Shift');
  await page.clock.fastForward(50_000);
  assert.equal(pathOf(page), '/app/sell');
  await page.clock.fastForward(11_000);
  await page.waitForURL((url) => url.pathname === '/lock');
  await page.getByText('Screen locked').waitFor();
  await saveScreenshot(page, 'lock-screen');

  await page.keyboard.type('9999');
  await page.getByRole('alert').filter({ hasText: 'Wrong PIN' }).waitFor();
  // The refused PIN left the boxes empty and focused: the next try is typed straight away.
  await page.keyboard.type(cashier.pin);
  await page.waitForURL((url) => url.pathname === '/app/sell');

  const locked = await auditRows(host, 'auth.locked');
  assert.equal(locked.length, lockedBefore + 1);
  assert.equal(locked.at(-1).userId, cashier.id);
  assert.ok((await auditRows(host, 'auth.pin_unlock')).some((row) => row.userId === cashier.id));
  await runSteps(host, [{ sql: 'UPDATE store SET auto_lock_minutes = 5 WHERE store_id = ?', params: [storeId], expectChanges: 1 }]);
  await page.close();
});

test('live sales: a bare frame, and leaving it locks only a user allowed there', async () => {
  for (const [user, allowed] of [
    [owner, true],
    [cashier, false],
  ]) {
    const before = (await auditRows(host, 'auth.locked')).length;
    const page = await signedIn(user);
    await page.locator('aside').waitFor();
    await goInside(page, '/app/live');
    await page.locator('aside').waitFor({ state: 'detached' });
    await page.keyboard.press('Control+K');
    assert.equal(await palette(page).count(), 0, 'no palette on live sales');

    await goInside(page, '/app/sell');
    if (allowed) {
      await page.waitForURL((url) => url.pathname === '/lock');
      // The screen locks at once and its row follows: wait for the row, not for the address.
      let rows = await auditRows(host, 'auth.locked');
      for (let tries = 0; rows.length === before && tries < 50; tries += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        rows = await auditRows(host, 'auth.locked');
      }
      assert.equal(rows.length, before + 1);
      assert.equal(rows.at(-1).userId, user.id);
    } else {
      await page.locator('aside').waitFor();
      assert.equal(pathOf(page), '/app/sell');
      assert.equal((await auditRows(host, 'auth.locked')).length, before);
    }
    await page.close();
  }
});

test('sign-out from the palette writes its row and ends at the sign-in screen', async () => {
  const before = (await auditRows(host, 'auth.logout')).length;
  const page = await signedIn(owner);
  await page.keyboard.press('Control+K');
  await palette(page).getByRole('option', { name: 'Sign out' }).click();
  await page.waitForURL((url) => url.pathname === '/login');
  const rows = await auditRows(host, 'auth.logout');
  assert.equal(rows.length, before + 1);
  assert.equal(rows.at(-1).userId, owner.id);
  await page.close();
});

test('after the wizard the tour walks the three entries and ends', async () => {
  // The store is taken back to the wizard's last step, which the owner then finishes.
  await runSteps(host, [
    { sql: 'UPDATE store SET setup_completed_at = NULL WHERE store_id = ?', params: [storeId], expectChanges: 1 },
    { sql: "INSERT OR REPLACE INTO app_meta (key, value) VALUES ('setup_step', 'cloud')" },
  ]);
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await openApp(browser, host).then((p) => p.close());
  await page.goto(host.url);
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname === '/setup/cloud');
  await page.getByRole('button', { name: 'Skip for now' }).click();
  await page.waitForURL((url) => url.pathname === '/app/sell');

  const card = page.getByTestId('tour-card');
  await card.getByText('Step 1 of 3').waitFor();
  await eventually(async () => {
    const sell = await page.locator('[data-tour-anchor="nav-sell"]').boundingBox();
    const box = await card.boundingBox();
    assert.equal(Math.round(box.x), Math.round(sell.x + sell.width + 16));
    assert.equal(Math.round(box.width), 320);
  });
  assert.equal(await card.getByRole('button', { name: 'Back' }).count(), 0);
  await saveScreenshot(page, 'tour-first-card');

  await card.getByRole('button', { name: 'Next' }).click();
  await card.getByText('Step 2 of 3').waitFor();
  await card.getByRole('button', { name: 'Next' }).click();
  await card.getByText('Step 3 of 3').waitFor();
  await card.getByRole('button', { name: 'Start selling' }).click();
  await card.waitFor({ state: 'detached' });
  await page.close();
});
