// Customers, credit and held sales on the selling screen, in the browser against the real
// program: a customer added and one picked with F2, part of a sale put on account with the
// credit limit warning, a sale held and recalled while another cart waits (held for it), the
// sale completed on credit after the cash handed over, and a bill-only PC that makes bills
// without taking payments.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { expiryIn, openShiftStep, productSteps, scan } from '../support/sell_fixture.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { eventually } from '../support/settled.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const CODES = ['8964000400017', '8964000400024'];

let host;
let browser;
let cashier;
let customerId;
let mainPcId;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  await made.page.close();
  [cashier] = made.cashiers;
  const { storeId } = made;
  const at = Date.now() - 60_000;
  const products = [
    ['Augmex', 30_000],
    ['Cetrin', 5_000],
  ].map(([name, mrp], i) =>
    productSteps(
      storeId,
      { name, strength: '', units: [['Pack', 1]], barcodes: [[CODES[i], 'Pack']], batches: [{ batchNo: `C${i}`, expiry: expiryIn(12), packUnit: 'Pack', mrp, qty: 20 }] },
      at + i * 100,
    ),
  );
  customerId = uuidV7(at + 500);
  [[mainPcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  await runSteps(host, [
    ...products.flatMap((p) => p.steps),
    {
      sql: "INSERT INTO customers (id, store_id, name, phone, credit_limit, created_at, updated_at) VALUES (?, ?, 'Rashid Mehmood', '03001234567', 50000, ?, ?)",
      params: [customerId, storeId, at, at],
      expectChanges: 1,
    },
    openShiftStep(storeId, cashier.id, mainPcId, at + 900),
  ]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

async function signedIn() {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, cashier);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByTestId('sell-screen').waitFor();
  return page;
}

const rowCount = (page, n) => page.waitForFunction((count) => document.querySelectorAll('[data-testid="cart-row"]').length === count, n);

test('a customer, credit with its limit, hold and recall, and a sale on account', async () => {
  const page = await signedIn();
  const panel = page.locator('aside');
  const search = page.getByRole('combobox', { name: 'Scan or search medicine' });
  await search.focus();
  await scan(page, CODES[0]);
  await rowCount(page, 1);
  await scan(page, CODES[0]);
  await page.getByTestId('line-amount').getByText('Rs 600').waitFor();

  // F2: a new customer is added and goes on the bill.
  await page.keyboard.press('F2');
  const picker = page.getByRole('dialog', { name: 'Customer' });
  await picker.getByRole('button', { name: 'New customer' }).click();
  await picker.getByLabel('Name').fill('Nadia Noor');
  await picker.getByRole('button', { name: 'Add customer' }).click();
  await picker.waitFor({ state: 'detached' });
  await panel.getByText('Nadia Noor', { exact: true }).waitFor();
  assert.deepEqual(await queryRows(host, "SELECT count(*) FROM customers WHERE name = 'Nadia Noor'"), [[1]]);

  // The customer with the Rs 500 limit instead.
  await page.keyboard.press('F2');
  await picker.getByLabel('Search by name or phone').fill('rashid');
  await picker.getByRole('option', { name: /Rashid Mehmood/ }).waitFor();
  await page.keyboard.press('Enter');
  await picker.waitFor({ state: 'detached' });
  await panel.getByText('Rashid Mehmood', { exact: true }).waitFor();
  await panel.getByText("Put the rest on Rashid Mehmood's account").click();
  await panel.getByText('Rs 600 on account').waitFor();
  await panel.getByText('Over the credit limit of Rs 500. The balance would be Rs 600.').waitFor();
  await panel.getByLabel('Amount paid by Cash').fill('100');
  await panel.getByText('Rs 500 on account').waitFor();
  assert.equal(await panel.getByText(/^Over the credit limit/).count(), 0);

  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('F8');
  await page.getByText('Sale held. Recall it from Held.').first().waitFor();
  await rowCount(page, 0);
  await page.getByRole('button', { name: 'Held (1)' }).waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT label FROM held_carts WHERE is_autosave = 0 AND deleted_at IS NULL'), [['Rashid Mehmood']]);

  // Another customer's cart is on the screen when the held one is recalled: it is held for it.
  await search.focus();
  await scan(page, CODES[1]);
  await rowCount(page, 1);
  await page.getByRole('button', { name: 'Held (1)' }).click();
  const held = page.getByRole('dialog', { name: 'Held sales' });
  await held.getByText('Rashid Mehmood', { exact: true }).waitFor();
  await held.getByText('1 item').waitFor();
  await saveScreenshot(page, 'sell-held-sales');
  await held.getByRole('button', { name: 'Recall' }).click();
  await held.waitFor({ state: 'detached' });
  await page.getByTestId('line-amount').getByText('Rs 600').waitFor();
  await panel.getByText('Rashid Mehmood', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Held (1)' }).waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT label FROM held_carts WHERE is_autosave = 0 AND deleted_at IS NULL'), [['Held automatically']]);
  assert.deepEqual((await auditRows(host, 'sales.cart_recalled')).map((r) => [r.userId, r.details]), [[cashier.id, { label: 'Rashid Mehmood' }]]);

  // The recalled cart starts with credit off; Rs 100 handed over in cash first, then the rest on
  // account.
  await panel.getByLabel('Cash received').fill('100');
  await panel.getByText("Put the rest on Rashid Mehmood's account").click();
  await panel.getByText('Rs 500 on account').waitFor();
  assert.equal(await panel.getByLabel('Amount paid by Cash').inputValue(), '100');
  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('F9');
  await page.getByTestId('sale-banner').getByText(/^Sale INV-.+ completed · Rs 600$/).waitFor();
  const [[saleId]] = await queryRows(host, 'SELECT id FROM sales WHERE customer_id = ?', [customerId]);
  assert.deepEqual(await queryRows(host, 'SELECT type, amount, ref_id FROM customer_ledger WHERE customer_id = ?', [customerId]), [['sale_credit', 50_000, saleId]]);
  assert.deepEqual(
    await queryRows(host, 'SELECT payment_account_id IS NULL, amount, received, change FROM sale_payments WHERE sale_id = ? ORDER BY rowid', [saleId]),
    [
      [0, 10_000, 10_000, 0],
      [1, 50_000, 0, 0],
    ],
  );
  // The emptied cart's autosave ends the autosave row; closing the page before it would leave the
  // next sign-in a sale to recover.
  await eventually(async () => assert.deepEqual(await queryRows(host, 'SELECT id FROM held_carts WHERE is_autosave = 1 AND deleted_at IS NULL'), []));
  await page.close();
});

test('a bill-only PC makes a bill without a payment section; a printer that fails is said on the banner', async () => {
  // A printer name no scheduler knows: the automatic print fails.
  await runSteps(host, [{ sql: "UPDATE devices SET bill_only = 1, printer_name = 'Nowhere', auto_print = 1 WHERE id = ?", params: [mainPcId], expectChanges: 1 }]);
  try {
    const page = await signedIn();
    await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
    await scan(page, CODES[1]);
    await page.getByTestId('line-amount').getByText('Rs 50').waitFor();
    const panel = page.locator('aside');
    assert.equal(await panel.getByText('Payment', { exact: true }).count(), 0);
    await panel.getByRole('button', { name: /Create bill/ }).click();
    const banner = page.getByTestId('sale-banner');
    await banner.getByText(/^Sale INV-.+ completed · Rs 50$/).waitFor();
    await banner.getByText('The receipt did not print. Check the printer, then reprint.').waitFor();
    await page.close();
  } finally {
    await runSteps(host, [{ sql: "UPDATE devices SET bill_only = 0, printer_name = '' WHERE id = ?", params: [mainPcId], expectChanges: 1 }]);
  }
});
