// The product dialog in the browser against the real program: from the inventory list the owner
// creates a product (tablets in strips of 10 and boxes of 20 strips, its barcode on the box), its
// stock section shows the two batches brought in for it, the owner removes 5 tablets with a
// reason and deactivates the product.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';

let host;
let browser;
let owner;
let storeId;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser);
  await made.page.close();
  ({ owner, storeId } = made);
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

/** Types the owner's PIN when the approval is asked for; an owner approved a moment ago is not asked again. */
async function approveIfAsked(page, done) {
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  const asked = await Promise.race([approval.waitFor().then(() => true), done.waitFor().then(() => false)]);
  if (asked) await page.keyboard.type(owner.pin);
  await done.waitFor();
}

/** Two batches of the product's strips with their opening stock, as the opening-stock import writes them. */
async function bringInStock(productId) {
  const [[stripId]] = await queryRows(host, "SELECT id FROM product_units WHERE product_id = ? AND name = 'strip'", [productId]);
  const now = Date.now();
  const steps = [];
  for (const [i, batchNo, qty] of [
    [0, 'PM101', 200],
    [1, 'PM102', 100],
  ]) {
    const [batchId, movementId] = [uuidV7(now + 2 * i), uuidV7(now + 2 * i + 1)];
    steps.push(
      {
        sql:
          'INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base, status, created_at, updated_at) ' +
          "VALUES (?, ?, ?, ?, ?, ?, 3500, 2800, 2800000, 'active', ?, ?)",
        params: [batchId, storeId, productId, batchNo, Date.UTC(2028, 2 + i, 0), stripId, now, now],
      },
      {
        sql: "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) VALUES (?, ?, ?, ?, ?, 'opening', ?)",
        params: [movementId, storeId, batchId, productId, qty, now],
      },
    );
  }
  await runSteps(host, steps);
}

test('the owner creates a product, adjusts its stock and deactivates it', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 900 });
  await page.goto(host.url);
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByRole('link', { name: 'Sell', exact: true }).waitFor();
  await goInside(page, '/app/inventory');
  await page.getByRole('button', { name: 'New product' }).click();

  const dialog = page.getByRole('dialog', { name: 'New product' });
  await dialog.getByLabel('Name', { exact: true }).fill('Panamol');
  await dialog.getByLabel('Strength', { exact: true }).fill('500mg');
  await dialog.getByLabel('Dosage form', { exact: true }).selectOption('Tablet');
  await dialog.getByLabel('Per strip', { exact: true }).fill('10');
  await dialog.getByLabel('Per box', { exact: true }).fill('20');
  await dialog.getByLabel('Barcode (optional)', { exact: true }).fill('89012345');
  await saveScreenshot(page, 'product-dialog-new');
  await dialog.getByRole('button', { name: 'Add product' }).click();

  const product = page.getByRole('dialog', { name: 'Panamol 500mg' });
  await approveIfAsked(page, product.getByRole('tab', { name: 'Stock' }));
  const [[productId]] = await queryRows(host, "SELECT id FROM products WHERE name = 'Panamol'");
  assert.deepEqual(await queryRows(host, 'SELECT name, factor FROM product_units WHERE product_id = ? ORDER BY factor', [productId]), [
    ['tablet', 1],
    ['strip', 10],
    ['box', 200],
  ]);
  assert.deepEqual(await queryRows(host, 'SELECT b.code, u.name FROM product_barcodes b JOIN product_units u ON u.id = b.unit_id WHERE b.product_id = ?', [productId]), [
    ['89012345', 'box'],
  ]);

  // The stock section reads the batches again when it is shown again.
  await bringInStock(productId);
  await product.getByRole('tab', { name: 'Details' }).click();
  await product.getByRole('tab', { name: 'Stock' }).click();
  await product.getByRole('row', { name: /^PM101 / }).waitFor();
  await product.getByLabel('Batch', { exact: true }).selectOption({ label: 'PM101 · 02/28 · 1 box' });
  await product.getByLabel('Quantity', { exact: true }).fill('5');
  await product.getByLabel('Unit', { exact: true }).selectOption({ label: 'tablet' });
  await product.getByLabel('Reason', { exact: true }).fill('Damaged');
  await product.getByRole('button', { name: 'Remove stock' }).click();
  await approveIfAsked(page, product.getByRole('row', { name: /Adjustment/ }));
  await saveScreenshot(page, 'product-dialog-stock');
  assert.deepEqual(
    await queryRows(host, "SELECT m.qty_base, m.reason, bb.qty_on_hand FROM stock_movements m JOIN batch_balances bb ON bb.batch_id = m.batch_id WHERE m.type = 'adjustment' AND m.product_id = ?", [productId]),
    [[-5, 'Damaged', 195]],
  );

  await product.getByRole('button', { name: 'Deactivate', exact: true }).click();
  await approveIfAsked(page, product.getByText('Inactive', { exact: true }));
  assert.deepEqual(await queryRows(host, 'SELECT is_active FROM products WHERE id = ?', [productId]), [[0]]);
  const actions = ['catalog.product_created', 'inventory.stock_adjusted', 'catalog.product_deactivated'];
  for (const action of actions) assert.equal((await auditRows(host, action)).at(-1)?.userId, owner.id, action);
  await page.close();
});
