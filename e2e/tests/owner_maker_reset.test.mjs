// An owner who lost both password and recovery code resets them with a maker's reset code for
// this PC and store, on the forgotten-password screen; the same code is refused the second
// time, because the audit log already holds its nonce.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';
import { makerResetCode, testKeySettings } from '../support/test_maker.mjs';

let host;
let browser;

before(async () => {
  host = await startHost({ settings: testKeySettings() });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

/** From the sign-in screen to the reset form in its maker-code mode, the form filled in. */
async function fillMakerReset(page, owner, code, password, pin) {
  await page.getByRole('button', { name: new RegExp(owner.name) }).first().click();
  await page.getByRole('button', { name: 'Forgot password?' }).click();
  await page.waitForURL((url) => url.pathname === '/forgot');
  await page.getByRole('button', { name: 'Lost the recovery code too?' }).click();
  await page.getByLabel('Reset code from Kelvo').fill(code);
  await page.locator('#reset-password').fill(password);
  await page.locator('#reset-pin').fill(pin);
}

test("a maker's reset code resets the owner once", async () => {
  const { storeId, owner, page } = await setUpStore(host, browser);
  const { machineId } = await host.invoke('app_info');
  const nonce = uuidV7();
  const code = makerResetCode({ storeId, machineId, nonce });

  await fillMakerReset(page, owner, code, 'owner-pass-9', '9753');
  await page.getByText(machineId).waitFor();
  await saveScreenshot(page, 'maker-reset');
  await page.getByRole('button', { name: 'Reset password' }).click();
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  const resets = await auditRows(host, 'auth.owner_vendor_reset');
  assert.equal(resets.length, 1);
  assert.equal(resets[0].entityId, nonce);
  assert.equal(resets[0].userId, owner.id);

  // The new PIN signs the owner in; the same code cannot be used again.
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.waitForURL((url) => url.pathname === '/login');
  await signInWithPin(page, owner, '9753');
  await page.waitForURL((url) => url.pathname.startsWith('/app/'));
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.waitForURL((url) => url.pathname === '/login');
  await fillMakerReset(page, owner, code, 'owner-pass-10', '1597');
  await page.getByRole('button', { name: 'Reset password' }).click();
  await page.getByText('This reset code has already been used. Ask Kelvo for a new one.').waitFor();
  assert.equal(new URL(page.url()).pathname, '/forgot');
  assert.equal((await auditRows(host, 'auth.owner_vendor_reset')).length, 1);
});
