// The selling screen in the browser against the real program, with this PC's receipt printer on
// a private print scheduler: a cashier scans, switches units across two batches, searches and
// removes a line, gives a discount above their limit, splits the payment, and completes the sale
// with the owner's PIN; then reprints the receipt as a duplicate.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { cupsFixtureUnavailable, startCupsFixture } from '../support/cups_fixture.mjs';
import { recordFramePrints } from '../support/frame_prints.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { expiryIn, openShiftStep, productSteps, scan } from '../support/sell_fixture.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';
import { waitForCount } from '../support/settled.mjs';

const QUEUE = 'counter-receipts';
const STRIP_CODE = '8964000123457';
const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468', maxDiscountBps: 500 };
const skip = cupsFixtureUnavailable() ?? false;

let cups;
let host;
let browser;
let storeId;
let owner;
let cashier;
let tabex;

before(async () => {
  if (skip) return;
  cups = await startCupsFixture({ queues: [QUEUE] });
  host = await startHost({ cupsServer: cups.socket });
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  await made.page.close();
  ({ storeId, owner } = made);
  [cashier] = made.cashiers;
  const at = Date.now() - 60_000;
  tabex = productSteps(
    storeId,
    {
      name: 'Tabex',
      strength: '500mg',
      units: [
        ['Tablet', 1],
        ['Strip', 10],
        ['Box', 100],
      ],
      barcodes: [[STRIP_CODE, 'Strip']],
      batches: [
        { batchNo: 'A', expiry: expiryIn(2), packUnit: 'Strip', mrp: 10_000, qty: 12 },
        { batchNo: 'B', expiry: expiryIn(14), packUnit: 'Box', mrp: 105_000, qty: 50 },
      ],
    },
    at,
  );
  const [[mainPcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  await runSteps(host, [
    ...tabex.steps,
    {
      sql: "INSERT INTO payment_accounts (id, store_id, name, type, require_reference, sort_order, created_at, updated_at) VALUES (?, ?, 'Card', 'card', 1, 5, ?, ?)",
      params: [uuidV7(at + 40), storeId, at, at],
      expectChanges: 1,
    },
    {
      sql: 'UPDATE devices SET printer_name = ?, auto_print = 1, cash_drawer = 1 WHERE id = ?',
      params: [QUEUE, mainPcId],
      expectChanges: 1,
    },
    openShiftStep(storeId, cashier.id, mainPcId, at + 50),
  ]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
  await cups?.stop();
});

/** The audit rows of an action once there are `count` of them: the screen writes them without waiting. */
async function auditRowsOnce(action, count) {
  for (;;) {
    const rows = await auditRows(host, action);
    if (rows.length >= count) return rows;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}


test('scan, two batches, a discount over the limit, a split payment, the owner PIN and the printed receipt', { skip }, async () => {
  const page = await browser.context.newPage();
  await page.addInitScript(recordFramePrints);
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, cashier);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  const screen = page.getByTestId('sell-screen');
  const rows = screen.getByTestId('cart-row');
  await screen.getByText('The cart is empty').waitFor();
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();

  await scan(page, STRIP_CODE);
  await scan(page, STRIP_CODE);
  const quantity = screen.getByLabel('Quantity of Tabex 500mg');
  await page.waitForFunction(() => document.querySelector('[aria-label="Quantity of Tabex 500mg"]')?.value === '2');
  await waitForCount(rows, 1);
  assert.equal(await screen.getByLabel('Unit for Tabex 500mg').inputValue(), (await queryRows(host, "SELECT id FROM product_units WHERE name = 'Strip'"))[0][0]);

  await screen.getByLabel('Unit for Tabex 500mg').selectOption({ label: 'Tablet' });
  await quantity.fill('15');
  const amount = rows.first().getByTestId('line-amount');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="batch-mark"]').length === 2);
  await amount.getByText('Rs 152').waitFor();
  const marks = rows.first().getByTestId('batch-mark');
  assert.deepEqual(await marks.evaluateAll((els) => els.map((el) => [el.textContent.split(' · ')[0], el.dataset.nearExpiry, el.title])), [
    ['A', 'true', 'Batch A'],
    ['B', 'false', 'Batch B'],
  ]);
  await saveScreenshot(page, 'sell-two-batches');

  // A searched product comes in as a line of its own, and Delete takes it out again.
  await page.keyboard.press('Escape');
  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('/');
  await page.keyboard.type('tab');
  await page.getByRole('listbox', { name: 'Scan or search medicine' }).getByRole('option').first().waitFor();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cart-row"]').length === 2);
  await rows.nth(1).locator('td').first().click();
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cart-row"]').length === 1);
  assert.deepEqual(
    (await auditRowsOnce('sales.cart_line_removed', 1)).map((r) => [r.userId, r.details.productName, r.details.unit]),
    [[cashier.id, 'Tabex 500mg', 'Strip']],
  );

  // The keys act on the selected row: one more, one less (which is written down).
  await rows.first().locator('td').first().click();
  await page.keyboard.press('+');
  await page.waitForFunction(() => document.querySelector('[aria-label="Quantity of Tabex 500mg"]')?.value === '16');
  await page.keyboard.press('-');
  await page.waitForFunction(() => document.querySelector('[aria-label="Quantity of Tabex 500mg"]')?.value === '15');
  assert.deepEqual(
    (await auditRowsOnce('sales.cart_qty_reduced', 1)).map((r) => r.details),
    [{ productName: 'Tabex 500mg', from: 16, to: 15, unit: 'Tablet' }],
  );
  await amount.getByText('Rs 152').waitFor();

  await page.keyboard.press('F4');
  const discount = page.getByRole('dialog', { name: 'Discount' });
  await discount.getByText('Up to 5% without the owner\'s PIN.').waitFor();
  await discount.getByLabel('Discount %').fill('10');
  await discount.getByRole('button', { name: 'Apply' }).click();
  await discount.waitFor({ state: 'detached' });
  const panel = page.locator('aside');
  await panel.getByText('Rs 137').first().waitFor();

  await panel.getByRole('button', { name: 'Split' }).click();
  await panel.getByLabel('Amount paid by Card').fill('100');
  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('F9');
  await page.getByText('Fix the payment details before completing the sale.').first().waitFor();
  assert.equal((await queryRows(host, 'SELECT count(*) FROM sales'))[0][0], 0);
  await panel.getByLabel('Card transaction ID').fill('T-4711');
  await panel.getByLabel('Cash received').fill('2,000');
  await panel.getByText('Change due').first().waitFor();
  await saveScreenshot(page, 'sell-split-payment');

  await page.keyboard.press('F9');
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type('0000');
  await approval.getByText('Wrong owner PIN').waitFor();
  await saveScreenshot(page, 'sell-approval');
  await approval.getByRole('button', { name: 'Cancel' }).click();
  await approval.waitFor({ state: 'hidden' });
  assert.equal((await queryRows(host, 'SELECT count(*) FROM sales'))[0][0], 0);

  await page.keyboard.press('F9');
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type(owner.pin);
  const banner = page.getByTestId('sale-banner');
  await banner.getByText(/^Sale INV-.+ completed · Rs 137$/).waitFor();
  await banner.getByText('Rs 1,963').waitFor();
  await screen.getByText('The cart is empty').waitFor();
  await saveScreenshot(page, 'sell-banner');

  const [[saleId, invoiceNo, total, approvedBy]] = await queryRows(host, 'SELECT id, invoice_no, total, approved_by FROM sales');
  // The next number's hint moved on.
  const next = invoiceNo.replace(/\d+$/, (digits) => String(Number(digits) + 1).padStart(digits.length, '0'));
  await panel.getByText(next).waitFor();
  assert.deepEqual([total, approvedBy], [13_700, owner.id]);
  const lines = await queryRows(
    host,
    'SELECT b.batch_no, l.qty_base FROM sale_lines l JOIN batches b ON b.id = l.batch_id WHERE l.sale_id = ? ORDER BY b.batch_no',
    [saleId],
  );
  assert.deepEqual(lines, [
    ['A', 12],
    ['B', 3],
  ]);
  const payments = await queryRows(
    host,
    'SELECT a.type, p.amount, p.received, p.reference_no FROM sale_payments p JOIN payment_accounts a ON a.id = p.payment_account_id WHERE p.sale_id = ? ORDER BY a.type',
    [saleId],
  );
  assert.deepEqual(payments, [
    ['card', 10_000, 10_000, 'T-4711'],
    ['cash', 3_700, 200_000, ''],
  ]);

  await cups.waitForJobs(QUEUE, 1);
  assert.deepEqual(cups.titles(QUEUE), [invoiceNo]);
  const receipt = cups.captured(QUEUE);
  assert.ok(receipt.includes(Buffer.from(invoiceNo)), 'the receipt carries the invoice number');
  assert.deepEqual([...receipt.subarray(receipt.length - 9)], [29, 86, 66, 0, 27, 112, 0, 25, 250]);

  // Ctrl+P: the same receipt as a duplicate, without opening the drawer.
  await page.keyboard.press('Control+p');
  await cups.waitForJobs(QUEUE, 2);
  const both = cups.captured(QUEUE);
  const duplicate = both.subarray(receipt.length);
  assert.ok(duplicate.includes(Buffer.from('*** DUPLICATE ***')));
  assert.ok(!duplicate.includes(Buffer.from([27, 112, 0, 25, 250])), 'no drawer kick on a reprint');
  assert.deepEqual(
    (await auditRowsOnce('sales.receipt_reprinted', 1)).map((r) => [r.userId, r.details]),
    [[cashier.id, { invoiceNo, format: 'ESC/POS' }]],
  );

  // "A4": the page through the print dialog, marked as a duplicate too.
  await banner.getByRole('button', { name: 'A4' }).click();
  await page.waitForFunction(() => window.__framePrints.length === 1);
  const [a4] = await page.evaluate(() => window.__framePrints);
  assert.ok(a4.includes(invoiceNo) && a4.includes('DUPLICATE'), a4);
  assert.deepEqual(
    (await auditRowsOnce('sales.receipt_reprinted', 2)).map((r) => r.details.format),
    ['ESC/POS', 'A4'],
  );
  assert.equal(cups.titles(QUEUE).length, 2, 'the A4 page does not go to the receipt printer');
  await page.close();
});

test("recent sales open the sale's return: two tablets refunded in cash, not back to the shelf, and the drawer opens", { skip }, async () => {
  // The sale of the test above.
  const [[invoiceNo]] = await queryRows(host, 'SELECT invoice_no FROM sales');
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, cashier);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByTestId('sell-screen').getByText('The cart is empty').waitFor();
  const jobs = cups.titles(QUEUE).length;

  await page.getByRole('button', { name: 'Recent sales' }).click();
  const recent = page.getByRole('dialog', { name: 'Recent sales' });
  await recent.getByTestId('recent-sale').getByText(invoiceNo).waitFor();
  await recent.getByTestId('recent-sale').getByRole('button', { name: 'Return' }).click();
  const returns = page.getByRole('dialog', { name: 'Sale return' });
  const quantity = returns.getByLabel('Return quantity of Tabex 500mg, batch A');
  await quantity.fill('2');
  await returns.getByLabel('Put Tabex 500mg back on the shelf').first().click();
  await returns.getByRole('button', { name: 'Return items' }).click();
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type(owner.pin);
  await page.getByText(/^Returned Rs [\d,]+ · RET-/).first().waitFor();
  await returns.waitFor({ state: 'detached' });
  await cups.waitForJobs(QUEUE, jobs + 1);
  assert.equal(cups.titles(QUEUE).at(-1), 'Open drawer');
  const [[amount, refundType]] = await queryRows(
    host,
    'SELECT r.amount, a.type FROM sale_returns r JOIN payment_accounts a ON a.id = r.refund_account_id',
  );
  assert.ok(amount > 0);
  assert.equal(refundType, 'cash');
  // Not back on the shelf: the two tablets come in and go straight out as damaged.
  assert.deepEqual(await queryRows(host, 'SELECT qty_base, restock FROM sale_return_lines'), [[2, 0]]);
  assert.deepEqual(await queryRows(host, "SELECT qty_base FROM stock_movements WHERE type = 'damage'"), [[-2]]);
  await page.close();
});
