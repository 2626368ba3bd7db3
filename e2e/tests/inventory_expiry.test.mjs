// The inventory and expiry screens in the browser against the real program: the owner brings in
// two batches of a new product with "Bulk add stock"; a cashier opens the inventory from a
// search address, sees the search filled in and is asked for the owner's PIN on a change; the
// expiry screen writes off an expired batch and keeps 120 custom days as the store's alert.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';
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

/** Goes to an address inside the running page, as typing it in the window would without a reload. */
async function goInside(page, path) {
  await page.evaluate((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

async function signedIn(user) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, user);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByRole('link', { name: 'Sell', exact: true }).waitFor();
  return page;
}

/** Types the owner's PIN when the approval is asked for; an owner approved a moment ago is not asked again. */
async function approveIfAsked(page, done) {
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  const asked = await Promise.race([approval.waitFor().then(() => true), done.waitFor().then(() => false)]);
  if (asked) await page.keyboard.type(owner.pin);
  await done.waitFor();
}

/** A product with a tablet and a strip of 10, and one batch of it with `qty` tablets, written as the page writes them. */
async function seedBatch({ name, batchNo, expiry, qty }) {
  const now = Date.now();
  const [productId, tabletId, stripId, batchId, movementId] = [0, 1, 2, 3, 4].map((i) => uuidV7(now + i));
  await runSteps(host, [
    { sql: 'INSERT INTO products (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)', params: [productId, storeId, name, now, now] },
    {
      sql: 'INSERT INTO product_units (id, store_id, product_id, name, factor, is_base, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?, ?, ?)',
      params: [tabletId, storeId, productId, 'tablet', 1, 1, now, now, stripId, storeId, productId, 'strip', 10, 0, now, now],
    },
    {
      sql:
        'INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base, status, created_at, updated_at) ' +
        "VALUES (?, ?, ?, ?, ?, ?, 5000, 4000, 400000, 'active', ?, ?)",
      params: [batchId, storeId, productId, batchNo, expiry, stripId, now, now],
    },
    {
      sql: "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) VALUES (?, ?, ?, ?, ?, 'opening', ?)",
      params: [movementId, storeId, batchId, productId, qty, now],
    },
  ]);
  return { productId, batchId };
}

test('the owner bulk-adds two batches of a new product', async () => {
  const page = await signedIn(owner);
  await goInside(page, '/app/inventory');
  await page.getByText('No products yet. Add one with New product, or buy from the catalog in Purchases.').waitFor();
  await page.getByRole('button', { name: 'Bulk add stock' }).click();
  const bulk = page.getByRole('dialog', { name: 'Bulk add stock' });

  const fill = async (n, values) => {
    for (const [label, value] of Object.entries(values)) await bulk.getByLabel(`${label} ${n}`, { exact: true }).fill(value);
  };
  const common = { Product: 'Panadol 500mg', 'Pieces per strip': '10', 'Strips per box': '20', Month: '3', Year: '28' };
  await fill(1, { ...common, Batch: 'pn101', Quantity: '2', 'MRP (Rs)': '700', 'Trade price (Rs)': '560' });
  await bulk.getByText('Rs 3.50/tablet · Rs 35/strip').waitFor();
  await bulk.getByRole('button', { name: 'Add row' }).click();
  await fill(2, { ...common, Batch: 'PN102', Quantity: '1', 'MRP (Rs)': '700' });
  await saveScreenshot(page, 'inventory-bulk-add');
  await bulk.getByRole('button', { name: 'Add stock' }).click();
  await approveIfAsked(page, page.getByText('2 batches added'));
  await bulk.waitFor({ state: 'hidden' });

  const row = page.getByRole('row', { name: /Panadol 500mg/ });
  await row.getByText('3 boxes').waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT batch_no, qty_on_hand FROM batches JOIN batch_balances ON batch_id = id ORDER BY batch_no'), [
    ['PN101', 400],
    ['PN102', 200],
  ]);
  assert.equal((await auditRows(host, 'inventory.opening_stock_imported')).length, 1);
  await page.close();
});

test('a cashier opens the inventory from a search address and is asked for the owner\'s PIN on a change', async () => {
  const page = await signedIn(cashier);
  await goInside(page, '/app/inventory?q=pan');
  await eventually(async () => assert.equal(await page.getByRole('searchbox', { name: 'Search by name, salt or company' }).inputValue(), 'pan'));
  const row = page.getByRole('row', { name: /Panadol 500mg/ });
  await row.waitFor();
  await page.getByText('1 matching product').waitFor();

  await row.getByRole('button', { name: 'Deactivate' }).click();
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.waitFor();
  await saveScreenshot(page, 'inventory-cashier-approval');
  await approval.getByRole('button', { name: 'Cancel' }).click();
  await approval.waitFor({ state: 'hidden' });
  assert.deepEqual(await queryRows(host, "SELECT is_active FROM products WHERE name = 'Panadol 500mg'"), [[1]]);

  await row.getByRole('button', { name: 'Deactivate' }).click();
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type(owner.pin);
  await page.getByText('Product deactivated. It no longer appears in search or on the Sell screen').waitFor();
  assert.deepEqual(await queryRows(host, "SELECT is_active FROM products WHERE name = 'Panadol 500mg'"), [[0]]);
  const [audit] = await auditRows(host, 'catalog.product_deactivated');
  assert.equal(audit.userId, owner.id);
  await page.close();
});

test('the expiry screen writes off an expired batch and keeps 120 custom days as the alert', async () => {
  const lastMonth = new Date();
  lastMonth.setUTCDate(1);
  const expiry = Date.UTC(lastMonth.getUTCFullYear(), lastMonth.getUTCMonth(), 0);
  const { batchId } = await seedBatch({ name: 'Augmentin 625mg', batchNo: 'AG9', expiry, qty: 24 });

  const page = await signedIn(owner);
  await goInside(page, '/app/expiry');
  const row = page.getByRole('row', { name: /AG9/ });
  await row.getByText('2 strips + 4 tablets').waitFor();
  await row.getByRole('button', { name: 'Write off' }).click();
  const confirm = page.getByRole('dialog', { name: 'Write off this stock?' });
  await confirm.getByText('2 strips + 4 tablets of Augmentin 625mg, batch AG9 (Rs 9.60 at cost) leaves the shelf permanently.').waitFor();
  await confirm.getByRole('button', { name: 'Write off' }).click();
  await approveIfAsked(page, page.getByText('Stock written off'));
  await page.getByText('Nothing in this group.').waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT type, qty_base, reason FROM stock_movements WHERE batch_id = ? ORDER BY created_at', [batchId]), [
    ['opening', 24, null],
    ['expiry_writeoff', -24, 'Expired'],
  ]);

  await page.getByRole('tab', { name: /Custom days/ }).click();
  const days = page.getByLabel('days from today (30 to 365, kept as your expiry alert)');
  await days.fill('120');
  await days.press('Enter');
  await approveIfAsked(page, page.getByText('Expiry alert set to 120 days'));
  await saveScreenshot(page, 'expiry-custom-days');
  assert.deepEqual(await queryRows(host, 'SELECT expiry_alert_days FROM store WHERE store_id = ?', [storeId]), [[120]]);
  assert.equal((await auditRows(host, 'store.preferences_updated')).length, 1);
  await page.close();
});
