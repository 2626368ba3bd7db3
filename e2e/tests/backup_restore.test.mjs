// The backup screen in a browser against the real program: "Back up now", a second copy to the
// folder the host names for its folder picker, and a restore from the list approved with the
// owner's PIN, after which the page starts again at the sign-in screen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { auditRows, setUpStore, signInWithPin } from '../support/store.mjs';

let host;
let browser;
let store;
let page;
let usb;

before(async () => {
  usb = mkdtempSync(join(tmpdir(), 'qiv-usb-'));
  host = await startHost({ settings: { dialogs: { folder: usb } } });
  browser = await launchBrowser();
  store = await setUpStore(host, browser);
  page = store.page;
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
  rmSync(usb, { recursive: true, force: true });
});

/** Moves the page to a path the way a link does, keeping the signed-in session in memory. */
async function goInApp(path) {
  await page.evaluate((to) => {
    window.history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: {} }));
  }, path);
}

test('the owner backs up, copies the latest backup and restores one from the list', async () => {
  await signInWithPin(page, store.owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app'));
  await goInApp('/app/settings/backup');
  await page.getByRole('heading', { name: 'Backup' }).waitFor();

  await page.getByRole('button', { name: 'Back up now' }).click();
  await page.getByText('Backup saved').waitFor();
  const manualRow = page.getByRole('row').filter({ hasText: 'Manual' });
  await manualRow.waitFor();

  await page.getByRole('button', { name: 'Copy latest backup' }).click();
  await page.getByText(`Backup copied to ${usb}`).waitFor();
  await page.getByText(new RegExp(`^Last copied to ${usb} on `)).waitFor();
  const [latest] = await host.invoke('list_backups');
  assert.ok(existsSync(join(usb, latest.name)), 'the copy is in the chosen folder');

  await manualRow.getByRole('button', { name: 'Restore' }).click();
  const dialog = page.getByRole('dialog', { name: 'Restore from backup' });
  await dialog.getByRole('button', { name: 'Restore' }).click();
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type(store.owner.pin);
  const restored = page.getByRole('dialog', { name: 'Backup restored' });
  await restored.waitFor({ timeout: 20_000 });
  await restored.getByRole('button', { name: 'Restart the app' }).click();
  await page.waitForURL((url) => url.pathname === '/login', { timeout: 20_000 });

  await signInWithPin(page, store.owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app'));
  const audits = await auditRows(host, 'backup.restored');
  assert.equal(audits.length, 1);
  assert.equal(audits[0].userId, store.owner.id);
  assert.equal(audits[0].approvedBy, store.owner.id);
  assert.equal(audits[0].details.source, latest.name);
});
