// Expenses and the cash book in a real browser against the real program. Expenses: the owner
// finds the twelve default categories, records Rs 1,500 paid from Cash (choosing a category by
// typing its name in another letter case) and cancels it again, after which it counts in no
// total and is listed only with "Show cancelled".
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, setUpStore, signInWithPin } from '../support/store.mjs';

const DEFAULT_CATEGORIES = [
  'Cleaning',
  'Electricity',
  'Gas',
  'Government fees & licences',
  'Internet & phone',
  'Other',
  'Rent',
  'Repairs & maintenance',
  'Salaries & wages',
  'Tea & refreshments',
  'Transport & delivery',
  'Water',
];

let host;
let browser;
let owner;
let page;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser);
  owner = made.owner;
  page = made.page;
  await page.setViewportSize({ width: 1366, height: 800 });
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('expenses: the defaults, an expense from Cash, and its cancellation', async () => {
  await page.getByRole('link', { name: 'Expenses' }).click();
  await page.waitForURL((url) => url.pathname === '/app/expenses');
  await page.getByRole('heading', { name: 'Expenses' }).waitFor();
  await page.getByText('No expenses in this period. Add one with Add expense.').waitFor();
  const filter = page.getByLabel('Category', { exact: true });
  await filter.locator('option', { hasText: 'Water' }).waitFor({ state: 'attached' });
  assert.deepEqual(await filter.locator('option').allTextContents(), ['All categories', ...DEFAULT_CATEGORIES]);

  await page.getByRole('button', { name: 'Add expense' }).click();
  const add = page.getByRole('dialog', { name: 'Add expense' });
  await add.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'expense-amount');
  assert.equal(await add.getByLabel('Category', { exact: true }).locator('option:checked').textContent(), 'Cleaning');
  // A name already in the list, in any letter case, only selects it.
  await add.getByRole('button', { name: 'Add category' }).click();
  await add.getByRole('button', { name: 'Add', exact: true }).click();
  await add.getByText('Type the category name').waitFor();
  await add.getByLabel('New category').fill('ELECTRICITY');
  await add.getByLabel('New category').press('Enter');
  await add.getByLabel('New category').waitFor({ state: 'hidden' });
  assert.equal(await add.getByLabel('Category', { exact: true }).locator('option:checked').textContent(), 'Electricity');
  assert.equal(await add.getByLabel('Category', { exact: true }).locator('option').count(), 13);
  assert.equal(await add.getByLabel('Paid from').locator('option:checked').textContent(), 'Cash');
  await add.getByLabel('Amount (Rs)').fill('1,500');
  await add.getByLabel('Note (optional)').fill('March bill');
  await add.getByRole('button', { name: 'Save' }).click();
  await add.waitFor({ state: 'hidden' });
  await page.getByText('Expense recorded').waitFor();
  const row = page.getByRole('row', { name: /Electricity/ });
  await row.getByText('Rs 1,500', { exact: true }).waitFor();
  await page.getByText('Total Rs 1,500', { exact: true }).waitFor();
  await page.getByText('Electricity · Rs 1,500 · 100%', { exact: true }).waitFor();
  assert.deepEqual(
    await queryRows(host, "SELECT e.category_name, e.amount, a.type, e.note, e.cancelled_at FROM expenses e JOIN payment_accounts a ON a.id = e.payment_account_id"),
    [['Electricity', 150_000, 'cash', 'March bill', null]],
  );
  await saveScreenshot(page, 'expenses-recorded');

  await row.getByRole('button', { name: 'Cancel' }).click();
  const cancel = page.getByRole('dialog', { name: 'Cancel this expense?' });
  await cancel.getByText('Cancelling Electricity for Rs 1,500 keeps it on record but removes it from every total.').waitFor();
  await cancel.getByRole('button', { name: 'Cancel expense' }).click();
  await cancel.getByText('Enter a reason').waitFor();
  await cancel.getByLabel('Reason').fill('Entered twice');
  await cancel.getByRole('button', { name: 'Cancel expense' }).click();
  await cancel.waitFor({ state: 'hidden' });
  await page.getByText('Expense cancelled').waitFor();
  await page.getByText('No expenses in this period. Add one with Add expense.').waitFor();
  await page.getByText('Total Rs 0', { exact: true }).waitFor();

  await page.getByText('Show cancelled').click();
  await row.getByText('Cancelled', { exact: true }).waitFor();
  assert.equal(await page.getByText('Total Rs 0', { exact: true }).count(), 1);
  assert.equal(await row.getByRole('button', { name: 'Cancel' }).count(), 0);
  const [cancelled] = await auditRows(host, 'expenses.cancelled');
  assert.deepEqual(cancelled.details, { reason: 'Entered twice', amount: 150_000 });
  await saveScreenshot(page, 'expenses-cancelled');
});
