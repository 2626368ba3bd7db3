// Moving a shop to a new computer: a fresh installation restores another PC's backup from the
// owner step, opened by the owner's recovery code or by a maker's key release, and A's owner
// then signs in there. Each PC is its own host with its own machine key, so A's database key
// never opens on the new one.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { auditRows, setUpStore, signInWithPin } from '../support/store.mjs';
import { testKeySettings, testMaker } from '../support/test_maker.mjs';

let hostA;
let browser;
let store;
let recoveryCode;
let backup;
const others = [];

before(async () => {
  hostA = await startHost({ settings: testKeySettings() });
  browser = await launchBrowser();
  store = await setUpStore(hostA, browser);
  recoveryCode = await hostA.invoke('issue_recovery_code');
  // Made after the code, so the backup carries its recovery wrap as well as the escrow copy.
  backup = await hostA.invoke('create_backup');
});

after(async () => {
  await browser?.close();
  for (const host of [hostA, ...others]) {
    await host?.stop();
    host?.cleanup();
  }
});

/** A fresh PC whose file picker answers A's backup, taken to the restore's code prompt. */
async function newPcAtCodePrompt() {
  const host = await startHost({ settings: { ...testKeySettings(), dialogs: { file: backup.path } } });
  others.push(host);
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await page.getByRole('button', { name: 'Set up a store here' }).click();
  await page.waitForURL((url) => url.pathname === '/setup/owner', { timeout: 20_000 });
  await page.getByRole('button', { name: 'Moving from another computer? Restore a backup' }).click();
  const dialog = page.getByRole('dialog', { name: 'Restore from backup' });
  await dialog.getByRole('button', { name: 'Browse' }).click();
  await page.waitForFunction((path) => document.getElementById('restore-file')?.value === path, backup.path);
  await dialog.getByRole('button', { name: 'Restore' }).click();
  await dialog.getByText("This backup was made on another computer. Enter the owner's recovery code to open it.").waitFor();
  return { host, page, dialog };
}

async function finishRestore(host, page) {
  const restored = page.getByRole('dialog', { name: 'Backup restored' });
  await restored.waitFor({ timeout: 20_000 });
  await restored.getByRole('button', { name: 'Restart the app' }).click();
  await page.waitForURL((url) => url.pathname === '/login', { timeout: 20_000 });
  await signInWithPin(page, store.owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app'), { timeout: 20_000 });
  assert.equal((await host.invoke('startup')).storeId, store.storeId);
}

test("a fresh PC restores A's backup with the owner's recovery code typed loosely", async () => {
  const { host, page, dialog } = await newPcAtCodePrompt();
  const loose = recoveryCode.toLowerCase().replaceAll('-', ' ');
  await dialog.getByLabel('Owner recovery code').fill(loose);
  await dialog.getByRole('button', { name: 'Restore' }).click();
  await finishRestore(host, page);
  assert.equal((await auditRows(host, 'backup.restored')).length, 1);
});

test("a fresh PC restores A's backup with a maker's key release", async () => {
  const { host, page, dialog } = await newPcAtCodePrompt();
  await dialog.getByRole('button', { name: 'Get a recovery request' }).click();
  const request = await dialog.getByLabel('Send this request to Kelvo').inputValue();
  assert.match(request, /^QKE1\./);
  const release = testMaker(['release', '--request', request, '--expires', String(Date.now() + 3_600_000)]);
  await dialog.getByLabel('Kelvo release code').fill(release);
  await dialog.getByRole('button', { name: 'Restore' }).click();
  await finishRestore(host, page);
  assert.equal((await auditRows(host, 'backup.escrow_recovered')).length, 1);
});
