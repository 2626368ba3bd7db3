// A killed program resumes the wizard where it was left: after a restart on the same data
// folder, the owner signs in and lands on the stored step.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { DEFAULT_OWNER, openApp, queryRows, signInWithPin } from '../support/store.mjs';
import { startWizard } from '../support/wizard.mjs';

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

const atPath = (page, path) => page.waitForURL((url) => url.pathname === path, { timeout: 20_000 });

test('after a kill and a restart the owner signs in and continues at the stored step', async () => {
  const owner = DEFAULT_OWNER;
  let page = await openApp(browser, host);
  await startWizard(page, owner);
  assert.deepEqual(await queryRows(host, "SELECT value FROM app_meta WHERE key = 'setup_step'"), [['store']]);
  await page.close();

  // Killed, not closed: nothing gets the chance to save anything on the way out.
  const dirs = host.dirs;
  await host.stop('SIGKILL');
  host = await startHost({ dirs });

  page = await openApp(browser, host);
  await atPath(page, '/login');
  await signInWithPin(page, owner);
  await atPath(page, '/setup/store');
  await page.getByRole('heading', { level: 1, name: 'Store details' }).waitFor();

  // Opening a later step's address leads back through sign-in to the stored step.
  await page.goto(`${host.origin}/setup/cloud`);
  await atPath(page, '/login');
  await signInWithPin(page, owner);
  await atPath(page, '/setup/store');
});
