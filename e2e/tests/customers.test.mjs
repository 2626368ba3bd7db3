// Customers in the browser against the real program: the owner adds a customer with old udhaar,
// takes a cash payment in an open shift, reads the statement and exports it and the list (read
// back from the Downloads folder), and finds the customer from the palette; a cashier sees
// neither the page nor the palette's customers.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import ExcelJS from 'exceljs';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { queryRows, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const CUSTOMER = 'Rashid Medical Store';

let host;
let browser;
let owner;
let cashier;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  await made.page.close();
  owner = made.owner;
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

/** The first sheet of a workbook the app said it saved into Downloads, as rows of cell values. */
async function savedSheet(page, fileName) {
  await page.getByText(`Saved ${fileName}`).waitFor();
  const book = new ExcelJS.Workbook();
  await book.xlsx.readFile(join(host.dirs.downloads, fileName));
  const sheet = book.worksheets[0];
  const rows = [];
  sheet.eachRow((row) => rows.push(row.values.slice(1)));
  return { name: sheet.name, rows };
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

test('the owner adds a customer with old udhaar, takes Rs 500 in cash and exports the statement and the list', async () => {
  const page = await signedIn(owner);
  await page.getByLabel('Opening cash (Rs)').fill('1,000');
  await page.getByRole('button', { name: 'Open shift' }).click();
  await page.getByTestId('sell-screen').waitFor();

  await page.getByRole('link', { name: 'Customers' }).click();
  await page.waitForURL((url) => url.pathname === '/app/customers');
  await page.getByText('No customers yet.').waitFor();
  await page.getByRole('button', { name: 'New customer' }).click();
  const form = page.getByRole('dialog', { name: 'New customer' });
  await form.getByLabel('Name').fill(CUSTOMER);
  await form.getByLabel('Phone').fill('0300 1234567');
  await form.getByLabel('Old udhaar (Rs)').fill('2,000');
  await form.getByRole('button', { name: 'Save' }).click();
  await form.waitFor({ state: 'hidden' });

  const row = page.getByRole('row').filter({ hasText: CUSTOMER });
  await row.getByText('Rs 2,000').waitFor();
  await page.getByText('Total owed: Rs 2,000').waitFor();

  await row.getByRole('button', { name: 'Receive payment' }).click();
  const receive = page.getByRole('dialog', { name: `Receive payment from ${CUSTOMER}` });
  const [[cashId]] = await queryRows(host, "SELECT id FROM payment_accounts WHERE type = 'cash'");
  await eventually(async () => {
    assert.equal(await receive.getByLabel('Received into').inputValue(), cashId);
    assert.equal(await receive.getByLabel('Amount (Rs)').inputValue(), '2000');
  });
  await receive.getByLabel('Amount (Rs)').fill('500');
  await receive.getByRole('button', { name: 'Receive payment' }).click();
  await page.getByText('Rs 500 received').waitFor();
  await receive.waitFor({ state: 'hidden' });
  await row.getByText('Rs 1,500').waitFor();
  const [[shiftOfPayment]] = await queryRows(host, 'SELECT count(*) FROM customer_payments WHERE shift_id IS NOT NULL AND amount = 50000');
  assert.equal(shiftOfPayment, 1);

  await row.getByRole('button', { name: 'Statement' }).click();
  const statement = page.getByRole('dialog', { name: `Statement for ${CUSTOMER}` });
  const lines = statement.getByRole('row');
  await lines.filter({ hasText: 'Payment received' }).waitFor();
  assert.deepEqual(
    await lines.evaluateAll((rows) => rows.slice(1).map((r) => [...r.querySelectorAll('td')].slice(1).map((td) => td.textContent))),
    [
      ['Payment received', '−Rs 500', 'Rs 1,500'],
      ['Opening balance', 'Rs 2,000', 'Rs 2,000'],
    ],
  );

  await statement.getByRole('button', { name: 'Excel' }).click();
  const saved = await savedSheet(page, `Statement for ${CUSTOMER}.xlsx`);
  assert.equal(saved.name, CUSTOMER);
  assert.deepEqual(saved.rows[0], ['Date', 'Entry', 'Amount (Rs)', 'Balance']);
  assert.deepEqual(
    saved.rows.slice(1).map((r) => r.slice(1)),
    [
      ['Opening balance', 2000, 2000],
      ['Payment received', -500, 1500],
    ],
  );
  await page.keyboard.press('Escape');
  await statement.waitFor({ state: 'hidden' });

  await page.getByRole('button', { name: 'Excel' }).click();
  const list = await savedSheet(page, 'Customers.xlsx');
  assert.equal(list.name, 'Customers');
  assert.deepEqual(list.rows, [
    ['Customer', 'Phone', 'Credit limit (Rs)', 'Balance (Rs)'],
    [CUSTOMER, '0300 1234567', 0, 1500],
  ]);
  await page.close();
});

test('the palette finds the customer and opens the customers page on it', async () => {
  const page = await signedIn(owner);
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Command palette' });
  await palette.getByRole('combobox').fill('rashid');
  const entry = palette.getByRole('option').filter({ hasText: CUSTOMER });
  await entry.waitFor();
  await eventually(async () => assert.match(await entry.innerText(), /Rs 1,500/));
  await entry.click();
  await page.waitForURL((url) => url.pathname === '/app/customers' && url.searchParams.get('q') === CUSTOMER);
  await eventually(async () => assert.equal(await page.getByRole('searchbox', { name: 'Search by name or phone' }).inputValue(), CUSTOMER));
  await page.getByRole('row').filter({ hasText: CUSTOMER }).waitFor();
  await page.close();
});

test('a cashier sees no customers page or palette group, and the address leads back to Sell', async () => {
  const page = await signedIn(cashier);
  await page.getByRole('link', { name: 'Sell' }).waitFor();
  assert.equal(await page.getByRole('link', { name: 'Customers' }).count(), 0);

  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Command palette' });
  await palette.getByRole('combobox').fill('rashid');
  await palette.getByText('Nothing matches.').waitFor();
  assert.equal(await palette.getByText('Customers', { exact: true }).count(), 0);
  await page.keyboard.press('Escape');

  await goInside(page, '/app/customers?q=rashid');
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.close();
});
