// The tax rule book on sign-in, through the real program and browser: a store reporting to the
// tax authority brings its products in line with a pending book when an owner signs in, never
// for a cashier; a store that does not report never touches the book.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeSandbox, startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';

const CASHIER = { name: 'Bilal Ahmed', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };

const book = {
  version: 2,
  rules: [
    { on: 'default', values: [], rate: 18 },
    { on: 'product', values: ['brufen|400mg'], rate: 10 },
    { on: 'pct', values: ['3004.90'], rate: 17.5 },
  ],
};
const stateText = (applied) => JSON.stringify({ version: 2, rules: book, appliedVersion: applied });

const cleanups = [];
after(async () => {
  for (const done of cleanups.reverse()) await done();
});

async function start() {
  const dirs = makeSandbox();
  writeFileSync(join(dirs.data, 'tax-rules.json'), stateText(1), { mode: 0o600 });
  const host = await startHost({ dirs });
  const browser = await launchBrowser();
  cleanups.push(async () => {
    await browser.close();
    await host.stop();
    host.cleanup();
  });
  return { host, browser, file: join(dirs.data, 'tax-rules.json') };
}

async function addProducts(host, storeId) {
  const now = Date.now();
  const products = [
    ['Brufen', '400mg', ''],
    ['Plain tablets', '', '30049099'],
    ['Cotton', '', ''],
  ].map(([name, strength, pct]) => ({ id: uuidV7(now), name, strength, pct }));
  await runSteps(
    host,
    products.map((p) => ({
      sql: 'INSERT INTO products (id, store_id, name, strength, pct_code, tax_bps, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?)',
      params: [p.id, storeId, p.name, p.strength, p.pct, now, now],
      expectChanges: 1,
    })),
  );
  return products.map((p) => p.id);
}

async function taxOf(host, ids) {
  const rows = await queryRows(host, `SELECT id, tax_bps FROM products WHERE id IN (${ids.map(() => '?').join(', ')})`, ids);
  const byId = new Map(rows);
  return ids.map((id) => byId.get(id));
}

/** A fresh tab on the sign-in screen that records the tax-rule commands it sends and their answers. */
async function signInTab(browser, host) {
  const page = await browser.context.newPage();
  const sent = [];
  page.on('response', (response) => {
    const m = /\/ipc\/(tax_rules_\w+)$/.exec(new URL(response.url()).pathname);
    if (m) sent.push(m[1]);
  });
  await page.goto(host.url);
  await page.waitForURL((url) => url.pathname === '/login', { timeout: 20_000 });
  return { page, sent };
}

async function waitFor(check, what) {
  for (let i = 0; i < 400; i += 1) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test('an owner signing in applies the pending book once; a cashier does not', async () => {
  const { host, browser, file } = await start();
  const { storeId, owner, cashiers, page: setupPage } = await setUpStore(host, browser, {
    cashiers: [CASHIER],
    storeChanges: { fiscal_authority: 'fbr' },
  });
  await setupPage.close();
  const ids = await addProducts(host, storeId);

  const cashierTab = await signInTab(browser, host);
  await signInWithPin(cashierTab.page, cashiers[0]);
  await cashierTab.page.waitForURL((url) => url.pathname.startsWith('/app/'));
  // The cashier's run ends with the stored book: the download is refused here (no cloud).
  await waitFor(() => cashierTab.sent.includes('tax_rules_get'), "the cashier's run");
  assert.deepEqual(cashierTab.sent, ['tax_rules_sync', 'tax_rules_get']);
  assert.equal(readFileSync(file, 'utf8'), stateText(1));
  assert.deepEqual(await taxOf(host, ids), [0, 0, 0]);
  await cashierTab.page.close();

  const ownerTab = await signInTab(browser, host);
  await signInWithPin(ownerTab.page, owner);
  await ownerTab.page.waitForURL((url) => url.pathname.startsWith('/app/'));
  await waitFor(() => ownerTab.sent.filter((c) => c === 'tax_rules_get').length === 2, "the owner's run");
  assert.deepEqual(ownerTab.sent, ['tax_rules_sync', 'tax_rules_get', 'tax_rules_mark_applied', 'tax_rules_get']);
  assert.equal(readFileSync(file, 'utf8'), stateText(2));
  assert.deepEqual(await taxOf(host, ids), [1000, 1750, 1800]);
  const audits = await auditRows(host, 'fiscal.tax_rules_applied');
  assert.deepEqual(audits, [
    { userId: owner.id, approvedBy: null, entity: 'store', entityId: storeId, details: { version: 2, changed: 3 } },
  ]);
});

test('a store without a tax authority never touches the book', async () => {
  const { host, browser, file } = await start();
  const { owner, page: setupPage } = await setUpStore(host, browser);
  await setupPage.close();
  const actions = () => queryRows(host, 'SELECT action FROM audit_log ORDER BY rowid');
  const before = await actions();

  const ownerTab = await signInTab(browser, host);
  await signInWithPin(ownerTab.page, owner);
  await ownerTab.page.waitForURL((url) => url.pathname.startsWith('/app/'));
  await ownerTab.page.getByRole('navigation').first().waitFor();
  assert.deepEqual(ownerTab.sent, []);
  assert.equal(readFileSync(file, 'utf8'), stateText(1));
  // The sign-in audits itself; nothing else is written.
  const added = (await actions()).slice(before.length).map(([action]) => action);
  assert.deepEqual(added.filter((action) => !action.startsWith('auth.')), []);
});
