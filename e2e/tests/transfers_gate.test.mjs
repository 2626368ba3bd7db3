// The transfers screen's gate in a real browser against the real program: on a main PC whose
// cloud backup is not linked, the sidebar has no Transfers entry and the screen says transfers
// need cloud backup, with the way to Settings → Cloud for the owner.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { setUpStore, signInWithPin } from '../support/store.mjs';

let host;
let browser;
let made;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  made = await setUpStore(host, browser, { cashiers: [{ name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' }] });
});

/** Moves within the page, as a link would: a reload would end the session. */
async function go(page, path) {
  await page.evaluate((to) => {
    window.history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);
}

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('transfers: an unlinked PC shows no entry and the cloud message with the settings link', async () => {
  const { page, owner } = made;
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  assert.equal(await page.getByRole('link', { name: /^Transfers/ }).count(), 0);
  await go(page, '/app/transfers');
  await page.getByRole('heading', { name: 'Transfers need cloud backup' }).waitFor({ timeout: 20_000 });
  await page.getByText('Stock moves between branches through the cloud.', { exact: false }).waitFor();
  const link = page.getByRole('link', { name: 'Open Settings → Cloud' });
  await link.waitFor();
  await saveScreenshot(page, 'transfers-needs-cloud');
  await link.click();
  await page.waitForURL((url) => url.pathname === '/app/settings/cloud', { timeout: 20_000 });
});
