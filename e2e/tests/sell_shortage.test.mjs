// What the selling screen does with stock it does not have, in the browser against the real
// program: an out-of-stock product offers its substitutes, a short line stops the sale before
// anything is sent and the panel says why, stock received at the counter ends the shortage, a
// quantity that is not whole or too large is refused without selling on an older total, an
// unknown code asks to be linked, and a medicine nobody stocks is noted as a missed sale.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { expiryIn, openShiftStep, productSteps, scan } from '../support/sell_fixture.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

const CASHIER = { name: 'Omar Farooq', username: 'omar', password: 'cashier-pass-3', pin: '8642' };

let host;
let browser;
let owner;
let cashier;
let brufen;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  await made.page.close();
  ({ owner } = made);
  [cashier] = made.cashiers;
  const { storeId } = made;
  const at = Date.now() - 60_000;
  brufen = productSteps(storeId, { name: 'Brufen', strength: '400mg', units: [['Tablet', 1]] }, at);
  const ibex = productSteps(
    storeId,
    {
      name: 'Ibex',
      strength: '400mg',
      units: [['Tablet', 1]],
      batches: [{ batchNo: 'I1', expiry: expiryIn(12), packUnit: 'Tablet', mrp: 1_500, qty: 40 }],
    },
    at + 100,
  );
  const genericId = uuidV7(at + 200);
  const salt = (productId, i) => ({
    sql: "INSERT INTO product_generics (id, store_id, product_id, generic_id, strength, created_at, updated_at) VALUES (?, ?, ?, ?, '400mg', ?, ?)",
    params: [uuidV7(at + 300 + i), storeId, productId, genericId, at, at],
    expectChanges: 1,
  });
  const [[mainPcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  await runSteps(host, [
    ...brufen.steps,
    ...ibex.steps,
    { sql: "INSERT INTO generics (id, store_id, name, created_at, updated_at) VALUES (?, ?, 'Ibuprofen', ?, ?)", params: [genericId, storeId, at, at], expectChanges: 1 },
    salt(brufen.id, 0),
    salt(ibex.id, 1),
    openShiftStep(storeId, cashier.id, mainPcId, at + 900),
  ]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('substitutes, a short line that sends nothing, quick receive, an unknown code and a missed sale', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, cashier);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  const screen = page.getByTestId('sell-screen');
  const search = page.getByRole('combobox', { name: 'Scan or search medicine' });
  const saleWrites = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/ipc/db_batch') && /insert into \\"sales\\"/i.test(request.postData() ?? '')) saleWrites.push(request);
  });

  await search.fill('brufen');
  await page.getByRole('listbox', { name: 'Scan or search medicine' }).getByRole('option').first().waitFor();
  await search.press('Enter');
  const substitutes = page.getByRole('dialog', { name: 'Brufen 400mg is out of stock' });
  await substitutes.getByText('Ibex').first().waitFor();
  await substitutes.getByRole('button', { name: 'Add it anyway' }).click();
  await substitutes.waitFor({ state: 'detached' });
  const row = screen.getByTestId('cart-row');
  await row.getByText('Short by 1 Tablet').waitFor();
  const complete = page.getByRole('button', { name: /^Complete sale/ });
  /** Waits until the complete button is on or off, as asked. */
  const completeEnabled = (enabled) =>
    page.waitForFunction(
      (want) => [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Complete sale') && b.disabled === !want),
      enabled,
    );
  await page.getByRole('status').filter({ hasText: 'Some items are not in stock. Lower the quantities or use Quick receive.' }).waitFor();
  await eventually(async () => assert.equal(await complete.isDisabled(), true));

  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('F9');
  await page.getByText('Some items are not in stock. Lower the quantities or use Quick receive.').first().waitFor();
  assert.equal(saleWrites.length, 0);

  await row.getByRole('button', { name: 'Quick receive' }).click();
  const receive = page.getByRole('dialog', { name: 'Quick receive: Brufen 400mg' });
  await receive.getByLabel('Batch #').fill('abc1');
  await receive.getByLabel('Expiry month').fill('06');
  await receive.getByLabel('Expiry year').fill(String((new Date().getUTCFullYear() + 2) % 100));
  await receive.getByLabel('Quantity').fill('20');
  await receive.getByLabel('MRP per unit (Rs)').fill('12');
  await receive.getByRole('button', { name: 'Receive stock' }).click();
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type(owner.pin);
  await page.getByText('Stock received').first().waitFor();
  await receive.waitFor({ state: 'detached' });
  await row.getByText('ABC1', { exact: false }).waitFor();
  await waitForCount(row.getByText(/^Short by/), 0);
  await completeEnabled(true);

  const quantity = row.getByLabel('Quantity of Brufen 400mg');
  const amount = row.getByTestId('line-amount');
  await quantity.fill('2');
  await row.getByText('Tablets', { exact: true }).waitFor();
  await amount.getByText('Rs 24').waitFor();
  // "2.5" by habit: refused, never sold as 25.
  await quantity.fill('2.5');
  await row.getByText('Enter a whole number').waitFor();
  assert.deepEqual([await quantity.inputValue(), await amount.textContent()], ['2.5', 'Rs 24']);
  await completeEnabled(false);
  // More than a line may hold: refused by the pricing, and the older total goes with it.
  await quantity.fill('999999');
  await screen.getByText('Quantity is too large').waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="line-amount"]')?.textContent === '');
  await completeEnabled(false);
  await quantity.fill('1');
  await amount.getByText('Rs 12').waitFor();
  await completeEnabled(true);
  assert.deepEqual(await queryRows(host, 'SELECT batch_no FROM batches WHERE product_id = ?', [brufen.id]), [['ABC1']]);
  assert.deepEqual(
    (await auditRows(host, 'inventory.quick_receive')).map((r) => [r.userId, r.details]),
    [[owner.id, { productId: brufen.id, qtyBase: 20 }]],
  );

  await search.focus();
  await scan(page, '4006381333931');
  const unknown = page.getByRole('dialog', { name: 'Unknown barcode' });
  await unknown.getByText('4006381333931 is not linked to any product. Find the product to link it (owner PIN).').waitFor();
  await unknown.getByRole('button', { name: 'Cancel' }).click();
  await unknown.waitFor({ state: 'detached' });

  await search.fill('xyzmed');
  await page.getByText('No medicine found').waitFor();
  await page.getByRole('button', { name: 'Note as missed sale' }).click();
  const missed = page.getByRole('dialog', { name: 'Missed sale' });
  await missed.getByRole('button', { name: 'Save' }).click();
  await page.getByText('Noted. It will show on the Reorder list.').first().waitFor();
  await missed.waitFor({ state: 'detached' });
  assert.deepEqual(await queryRows(host, 'SELECT name, qty, user_id FROM missed_sales'), [['xyzmed', 1, cashier.id]]);
  await saveScreenshot(page, 'sell-shortage-received');
  assert.equal(saleWrites.length, 0);
  await page.close();
});
