// The purchases screen in the browser against the real program. The owner adds a supplier with
// an opening balance, enters and posts a distributor's bill (a catalogue item made a product on
// the spot, a bonus line with its preview, an expired line with its warning), starts a second
// bill under the same invoice number, sees the pre-fills of the line form and discards that
// draft; then settles
// with the supplier: a statement's bill link, a return, a payment needing a reference, money
// received back. A cashier cannot reach the screen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { productSteps } from '../support/sell_fixture.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const SUPPLIER = 'Hamid Traders';
const BANK = 'Meezan Bank';

let host;
let browser;
let owner;
let cashier;
let page;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  await made.page.close();
  ({ owner } = made);
  [cashier] = made.cashiers;
  const at = Date.now() - 60_000;
  const zentol = productSteps(
    made.storeId,
    { name: 'Zentol', strength: '500mg', units: [['Tablet', 1], ['Strip', 10], ['Box', 100], ['Carton', 1000, false]] },
    at,
  );
  await runSteps(host, [
    ...zentol.steps,
    {
      sql: "INSERT INTO payment_accounts (id, store_id, name, type, require_reference, sort_order, created_at, updated_at) VALUES (?, ?, ?, 'bank', 1, 5, ?, ?)",
      params: [uuidV7(at), made.storeId, BANK, at, at],
      expectChanges: 1,
    },
  ]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

async function signedIn(user) {
  const tab = await browser.context.newPage();
  await tab.setViewportSize({ width: 1366, height: 800 });
  await tab.goto(host.url);
  await signInWithPin(tab, user);
  await tab.waitForURL((url) => url.pathname === '/app/sell');
  await tab.getByRole('link', { name: 'Sell', exact: true }).waitFor();
  return tab;
}

/** Today's date in the browser's zone as the screen writes it: "14 Dec 2026". */
const today = () => new Date().toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'Asia/Karachi' });

const lineForm = () => page.locator('form').filter({ has: page.getByRole('button', { name: 'Add line' }) });

/** Picks a product in the line form: the search text, then the option whose label starts with `label`. */
async function chooseProduct(text, label) {
  await page.getByRole('combobox', { name: 'Product' }).fill(text);
  const option = page.getByRole('listbox', { name: 'Product' }).getByRole('option').filter({ hasText: label }).first();
  await option.click();
}

async function fillLine(fields) {
  for (const [label, value] of Object.entries(fields)) await lineForm().getByLabel(label, { exact: true }).fill(value);
}

const balanceOf = async (name) =>
  Number((await queryRows(host, 'SELECT coalesce(sum(l.amount), 0) FROM supplier_ledger l JOIN suppliers s ON s.id = l.supplier_id WHERE s.name = ?', [name]))[0][0]);

test('the owner enters, checks and posts a bill, and a second one under the same number warns', async () => {
  page = await signedIn(owner);
  await page.keyboard.press('F3');
  await page.waitForURL((url) => url.pathname === '/app/purchases');
  await page.getByText('No bills yet. Enter a distributor\'s bill with New bill.').waitFor();

  await page.getByRole('tab', { name: 'Suppliers' }).click();
  await page.getByText('No suppliers yet.').waitFor();
  await page.getByRole('button', { name: 'New supplier' }).click();
  const supplierForm = page.getByRole('dialog', { name: 'New supplier' });
  await supplierForm.getByLabel('Name').fill(SUPPLIER);
  await supplierForm.getByLabel('Opening balance (Rs)').fill('5,000');
  await supplierForm.getByRole('button', { name: 'Save' }).click();
  await supplierForm.waitFor({ state: 'hidden' });
  await page.getByText('Total payable: Rs 5,000.00').waitFor();

  await page.getByRole('tab', { name: 'Bills' }).click();
  await page.getByRole('button', { name: 'New bill' }).click();
  await page.getByLabel('Supplier', { exact: true }).selectOption({ label: SUPPLIER });
  await page.getByLabel('Supplier invoice #').fill('inv-7 ');
  await page.getByRole('button', { name: 'Create' }).click();
  await page.getByText(`Invoice INV-7 · ${today()}`).waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT supplier_invoice_no, status FROM purchases'), [['INV-7', 'draft']]);

  // An expired batch of a store product, bought in strips: the unit that cannot be bought is not offered.
  await chooseProduct('zentol', 'Zentol 500mg');
  const unit = lineForm().getByLabel('Unit', { exact: true });
  await unit.locator('option', { hasText: 'Box (×100)' }).waitFor({ state: 'attached' });
  await eventually(async () => assert.deepEqual(await unit.locator('option').allTextContents(), ['Box (×100)', 'Strip (×10)', 'Tablet']));
  await unit.selectOption({ label: 'Strip (×10)' });
  await fillLine({ 'Batch #': 'old1', 'Expiry month': '1', 'Expiry year': '24', Quantity: '5', 'Trade price (Rs)': '100', 'MRP (Rs)': '150' });
  await page.getByRole('button', { name: 'Add line' }).click();
  await page.getByText('Batch OLD1 expired 01/24. It cannot be sold; receive it only to claim it from the supplier').waitFor();

  // A catalogue item becomes a product when chosen; its units come largest first.
  await page.getByRole('combobox', { name: 'Product' }).fill('tab');
  const item = page.getByRole('option').filter({ hasText: 'Bluepeak Acyclovir 400mg' });
  assert.match(await item.innerText(), /Tablet · Strip of 10 · Box of 3 · Bluepeak Pharma · Catalog/);
  await chooseProduct('tab', 'Bluepeak Acyclovir 400mg');
  await unit.locator('option', { hasText: '(×30)' }).waitFor({ state: 'attached' });
  await eventually(async () => {
    const units = await unit.locator('option').allTextContents();
    assert.equal(units.length, 3, units.join(' | '));
    assert.match(units[0], /\(×30\)$/);
    assert.match(units[1], /\(×10\)$/);
  });
  const [[made]] = await queryRows(host, "SELECT count(*) FROM products WHERE name LIKE 'Bluepeak Acyclovir%' AND master_id IS NOT NULL");
  assert.equal(made, 1);

  // 10 boxes and 2 free at Rs 450 less 5 %: the line costs Rs 4,275.00, which over 12 boxes is Rs 356.25 a box.
  await fillLine({ 'Batch #': 'np-2', 'Expiry month': '12', Quantity: '10', Bonus: '2', 'Trade price (Rs)': '450', 'Discount %': '5', 'MRP (Rs)': '600' });
  // The year typed key by key in full, as the bill prints it.
  const year = lineForm().getByLabel('Expiry year', { exact: true });
  await year.pressSequentially('2029');
  assert.equal(await year.inputValue(), '2029');
  const preview = lineForm().getByRole('definition');
  await lineForm().getByText('Line total').waitFor();
  await eventually(async () => assert.deepEqual(await preview.allTextContents(), ['Rs 4,275.00', 'Rs 356.25', '40.6%']));
  assert.match(await lineForm().locator('dl').innerText(), /Cost per \w+/);
  await saveScreenshot(page, 'purchases-bill-editor');
  await page.getByRole('button', { name: 'Add line' }).click();
  await page.getByRole('row').filter({ hasText: 'NP-2' }).getByText('10 + 2').waitFor();
  await page.getByRole('row').filter({ hasText: 'NP-2' }).getByText('12/29').waitFor();
  // The form starts again: bonus, discount and tax at 0.
  await eventually(async () =>
    assert.deepEqual(
      await Promise.all(['Batch #', 'Quantity', 'Bonus', 'Discount %', 'Tax (Rs, whole line)'].map((l) => lineForm().getByLabel(l, { exact: true }).inputValue())),
      ['', '', '0', '0', '0'],
    ),
  );

  await page.getByRole('button', { name: 'Post', exact: true }).click();
  const confirm = page.getByRole('dialog', { name: 'Post this bill?' });
  await confirm
    .getByText(
      `2 lines, Rs 4,775.00 payable to ${SUPPLIER}. Stock is added now and a posted bill can no longer be edited. Mistakes are corrected with a supplier return.`,
    )
    .waitFor();
  await confirm.getByText('1 warning on this bill. Check it before posting.').waitFor();
  await saveScreenshot(page, 'purchases-post-confirm');
  await confirm.getByRole('button', { name: 'Post bill' }).click();
  await page.getByText('Bill posted. Stock and supplier balance updated.').waitFor();
  await confirm.waitFor({ state: 'hidden' });
  await page.getByText('Posted', { exact: true }).waitFor();
  for (const name of ['Add line', 'Post', 'Discard draft', 'Remove']) {
    await waitForCount(page.getByRole('button', { name, exact: true }), 0, name);
  }
  assert.equal(await balanceOf(SUPPLIER), 500_000 + 477_500);
  const [posted] = await auditRows(host, 'purchasing.purchase_posted');
  assert.deepEqual(posted.details, { total: 477_500, lineCount: 2 });

  // The same number again, in other letters: a warning before Create, which still works.
  await page.getByRole('button', { name: 'Back' }).click();
  await page.getByRole('row').filter({ hasText: 'INV-7' }).waitFor();
  await page.getByRole('button', { name: 'New bill' }).click();
  await page.getByLabel('Supplier', { exact: true }).selectOption({ label: SUPPLIER });
  await page.getByLabel('Supplier invoice #').fill('INV-7');
  await page
    .getByText(
      `Invoice INV-7 was already entered for ${SUPPLIER} on ${today()} (Posted). Check that this is not the same bill twice. You can still create it.`,
    )
    .waitFor();
  await page.getByRole('button', { name: 'Create' }).click();
  await page.getByText('No lines yet. Add the first item from the bill above.').waitFor();
  assert.equal((await queryRows(host, "SELECT count(*) FROM purchases WHERE supplier_invoice_no = 'INV-7'"))[0][0], 2);

  // The last posted bill's unit and prices, and a known batch number's expiry.
  await chooseProduct('zentol', 'Zentol 500mg');
  await page.waitForFunction(() => document.querySelector('#line-tradePrice')?.value === '100');
  await eventually(async () => {
    assert.equal(await unit.locator('option:checked').textContent(), 'Strip (×10)');
    assert.equal(await lineForm().getByLabel('MRP (Rs)').inputValue(), '150');
  });
  await lineForm().getByLabel('Batch #').fill('old1');
  await page.waitForFunction(() => document.querySelector('#line-expiryYear')?.value === '2024');
  await eventually(async () => assert.equal(await lineForm().getByLabel('Expiry month').inputValue(), '1'));
  await lineForm().getByLabel('Batch #').fill('old19');
  await page.waitForFunction(() => document.querySelector('#line-expiryYear')?.value === '');
  await page.getByRole('button', { name: 'Back' }).click();

  // A draft counts as entered too; then that draft, found under Draft and opened with Enter, is discarded.
  await page.getByRole('button', { name: 'New bill' }).click();
  await page.getByLabel('Supplier', { exact: true }).selectOption({ label: SUPPLIER });
  await page.getByLabel('Supplier invoice #').fill('inv-7');
  await page.getByText(`Invoice INV-7 was already entered for ${SUPPLIER} on ${today()} (Draft).`, { exact: false }).waitFor();
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('tab', { name: 'Draft 1' }).click();
  const draftRows = page.getByRole('row').filter({ hasText: 'INV-7' });
  await draftRows.filter({ hasText: 'Draft' }).waitFor();
  await waitForCount(draftRows, 1);
  await draftRows.focus();
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Discard draft' }).click();
  const discard = page.getByRole('dialog', { name: 'Discard this draft?' });
  await discard.getByText('The draft bill and its lines are removed. Nothing has been added to stock yet.').waitFor();
  await discard.getByRole('button', { name: 'Discard draft' }).click();
  await page.getByRole('tab', { name: 'Draft 0' }).waitFor();
  await page.getByText('No bills yet. Enter a distributor\'s bill with New bill.').waitFor();
  await page.getByRole('tab', { name: 'All' }).click();
  await page.getByRole('row').filter({ hasText: 'INV-7' }).waitFor();
  await waitForCount(page.getByRole('row').filter({ hasText: 'INV-7' }), 1);
});

test('the suppliers tab: statement, return, a payment that needs a reference, money received back', async () => {
  await page.getByRole('tab', { name: 'Suppliers' }).click();
  await page.getByText('Total payable: Rs 9,775.00').waitFor();
  const row = () => page.getByRole('row').filter({ hasText: SUPPLIER });
  // The screenshots wait for the posting's toast to go.
  await page.getByText('Bill posted. Stock and supplier balance updated.').waitFor({ state: 'hidden' });
  await saveScreenshot(page, 'purchases-suppliers');

  await row().getByRole('button', { name: 'Statement' }).click();
  const statement = page.getByRole('dialog', { name: `Statement for ${SUPPLIER}` });
  await statement.getByText('Opening balance').waitFor();
  await saveScreenshot(page, 'purchases-statement');
  await statement.getByRole('button', { name: 'Bill posted' }).click();
  await statement.waitFor({ state: 'hidden' });
  await page.getByText(`Invoice INV-7 · ${today()}`).waitFor();
  await page.getByText('Posted', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Back' }).click();

  // Two strips of the expired batch back, at the suggested credit: 20 tablets at Rs 10.00.
  await row().getByRole('button', { name: 'Return' }).click();
  const ret = page.getByRole('dialog', { name: `Return stock to ${SUPPLIER}` });
  await ret.getByLabel('Return quantity for Zentol 500mg batch OLD1').fill('2');
  await saveScreenshot(page, 'purchases-return');
  await ret.getByRole('button', { name: 'Return stock' }).click();
  await page.getByText('Return recorded').waitFor();
  await ret.waitFor({ state: 'hidden' });
  assert.equal(await balanceOf(SUPPLIER), 977_500 - 20_000);

  // Paid Rs 1,000 more than owed, from an account that wants a transaction ID.
  await row().getByRole('button', { name: 'Pay' }).click();
  const pay = page.getByRole('dialog', { name: `Pay ${SUPPLIER}` });
  await pay.getByLabel('Paid from').selectOption({ label: BANK });
  await pay.getByLabel('Amount (Rs)').fill('10,575');
  await pay.getByRole('button', { name: 'Record payment' }).click();
  await pay.getByText('This account needs a transaction ID').waitFor();
  await pay.getByLabel('Reference / cheque #').fill('CHQ-1');
  await pay.getByRole('button', { name: 'Record payment' }).click();
  await page.getByText('Payment recorded').waitFor();
  await pay.waitFor({ state: 'hidden' });
  assert.equal(await balanceOf(SUPPLIER), -100_000);

  await row().getByRole('button', { name: 'Money received' }).click();
  const receive = page.getByRole('dialog', { name: `Money received from ${SUPPLIER}` });
  await eventually(async () => assert.equal(await receive.getByLabel('Amount (Rs)').inputValue(), '1000'));
  await receive.getByLabel('Amount (Rs)').fill('1,001');
  await receive.getByRole('button', { name: 'Save money received' }).click();
  await receive.getByText('The supplier owes you only Rs 1,000').waitFor();
  await receive.getByLabel('Amount (Rs)').fill('1,000');
  await receive.getByRole('button', { name: 'Save money received' }).click();
  await page.getByText('Money received saved').waitFor();
  await receive.waitFor({ state: 'hidden' });
  assert.equal(await balanceOf(SUPPLIER), 0);
  await row().getByRole('button', { name: 'Pay' }).waitFor();
  await page.close();
});

test('a cashier opening the purchases address lands on Sell', async () => {
  const tab = await signedIn(cashier);
  await tab.evaluate(() => {
    history.pushState({}, '', '/app/purchases');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await tab.waitForURL((url) => url.pathname === '/app/sell');
  await waitForCount(tab.getByText('Purchases', { exact: true }), 0);
  await tab.close();
});
