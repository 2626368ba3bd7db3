import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';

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

test('the page shows the version, the machine code and the vendor credit', async () => {
  const page = await browser.context.newPage();
  await page.goto(host.url);
  await page.getByTestId('version').waitFor();
  assert.equal(await page.getByTestId('version').textContent(), '0.2.4');
  assert.match(await page.getByTestId('machine-id').textContent(), /^M1(-[0-9a-f]{16}){3}$/);
  assert.equal(await page.getByTestId('vendor-credit').textContent(), 'Quorvex by Kelvo');
  // The token left the address bar and stays in the tab's session storage.
  assert.equal(new URL(page.url()).hash, '');
});

test('a reload on a route path still serves the page', async () => {
  const page = await browser.context.newPage();
  await page.goto(host.url);
  await page.getByTestId('version').waitFor();
  await page.goto(`${host.origin}/app/sell`);
  await page.getByTestId('version').waitFor();
  assert.equal(await page.getByTestId('version').textContent(), '0.2.4');
});

test('commands without the token are refused before anything runs', async () => {
  const res = await fetch(`${host.origin}/ipc/log_client_error`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ message: 'should never be logged' }),
  });
  assert.equal(res.status, 403);
  const log = readFileSync(join(host.dirs.data, 'logs', 'app.log'), 'utf8');
  assert.doesNotMatch(log, /should never be logged/);
});
