// Expenses and the cash book in a real browser against the real program. Expenses: the owner
// finds the twelve default categories, records Rs 1,500 paid from Cash (choosing a category by
// typing its name in another letter case) and cancels it again, after which it counts in no
// total and is listed only with "Show cancelled"; the categories dialog refuses a name twice
// and removes one after asking. Cash book: while the store counts cash by shift the sidebar has
// no cash book and its address only says why; with shifts switched off the owner starts the book
// with Rs 0 in the drawer (an empty drawer field is refused first) and counts Rs 0, which
// matches the book.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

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

const SHIFTS_TEXT =
  'This shop counts cash by shift, so each shift has its own count in Reports, Shifts. The cash book is for shops with shifts switched off (Settings, Preferences).';

let host;
let browser;
let owner;
let page;
let storeId;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser);
  owner = made.owner;
  storeId = made.storeId;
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

/** Waits until the select with the id shows the option. */
async function chosen(id, text) {
  await page.waitForFunction(([selectId, want]) => document.getElementById(selectId)?.selectedOptions[0]?.textContent === want, [id, text]);
}

async function signedIn(user) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, user);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  return page;
}

/** Goes to an address inside the running page, as typing it in the window would without a reload. */
async function goInside(page, path) {
  await page.evaluate((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

test('expenses: the defaults, an expense from Cash, and its cancellation', async () => {
  await page.getByRole('link', { name: 'Expenses' }).click();
  await page.waitForURL((url) => url.pathname === '/app/expenses');
  await page.getByRole('heading', { name: 'Expenses' }).waitFor();
  await page.getByText('No expenses in this period. Add one with Add expense.').waitFor();
  const filter = page.getByLabel('Category', { exact: true });
  await filter.locator('option', { hasText: 'Water' }).waitFor({ state: 'attached' });
  await eventually(async () => assert.deepEqual(await filter.locator('option').allTextContents(), ['All categories', ...DEFAULT_CATEGORIES]));

  await page.getByRole('button', { name: 'Add expense' }).click();
  const add = page.getByRole('dialog', { name: 'Add expense' });
  await add.waitFor();
  await eventually(async () => assert.equal(await page.evaluate(() => document.activeElement?.id), 'expense-amount'));
  // The first category and the first account are chosen once their lists are in.
  await chosen('expense-category', 'Cleaning');
  await chosen('expense-account', 'Cash');
  // A name already in the list, in any letter case, only selects it.
  await add.getByRole('button', { name: 'Add category' }).click();
  await add.getByRole('button', { name: 'Add', exact: true }).click();
  await add.getByText('Type the category name').waitFor();
  await add.getByLabel('New category').fill('ELECTRICITY');
  await add.getByLabel('New category').press('Enter');
  await add.getByLabel('New category').waitFor({ state: 'hidden' });
  await chosen('expense-category', 'Electricity');
  assert.equal(await add.getByLabel('Category', { exact: true }).locator('option').count(), 13);
  // Checked on the screen first: half a rupee stays at the amount and nothing is written.
  await add.getByLabel('Amount (Rs)').fill('12.5');
  await add.getByRole('button', { name: 'Save' }).click();
  await add.getByText('Enter a whole rupee amount above 0').waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT count(*) FROM expenses'), [[0]]);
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
  await waitForCount(page.getByText('Total Rs 0', { exact: true }), 1);
  assert.equal(await row.getByRole('button', { name: 'Cancel' }).count(), 0);
  const [cancelled] = await auditRows(host, 'expenses.cancelled');
  assert.deepEqual(cancelled.details, { reason: 'Entered twice', amount: 150_000 });
  await saveScreenshot(page, 'expenses-cancelled');
});

test('expenses: the categories dialog refuses a name twice and removes one after asking', async () => {
  await page.getByRole('button', { name: 'Categories' }).click();
  const dialog = page.getByRole('dialog', { name: 'Categories' });
  await dialog.getByRole('row', { name: /Water/ }).waitFor();
  await dialog.getByLabel('New category').fill('rent');
  await dialog.getByRole('button', { name: 'Add', exact: true }).click();
  await dialog.getByText('That category already exists').waitFor();

  const water = dialog.getByRole('row', { name: /Water/ });
  await water.getByRole('button', { name: 'Remove' }).click();
  await dialog.getByText('Remove Water from the list? Expenses already saved keep it.').waitFor();
  await dialog.getByRole('button', { name: 'Remove category' }).click();
  await page.getByText('Category removed').waitFor();
  await dialog.getByRole('cell', { name: 'Water', exact: true }).waitFor({ state: 'detached' });
  await dialog.getByRole('button', { name: 'Close' }).last().click();
  await dialog.waitFor({ state: 'hidden' });
  assert.deepEqual(await queryRows(host, "SELECT count(*) FROM expense_categories WHERE deleted_at IS NULL"), [[11]]);
  await page.getByLabel('Category', { exact: true }).locator('option', { hasText: 'Water' }).waitFor({ state: 'detached' });
});

test('cash book: only the shifts text while shifts are used; without them started with Rs 0 and counted at Rs 0', async () => {
  const withShifts = await signedIn(owner);
  await withShifts.getByRole('link', { name: 'Expenses' }).waitFor();
  await waitForCount(withShifts.getByRole('link', { name: 'Cash book' }), 0);
  await goInside(withShifts, '/app/cash');
  await withShifts.getByText(SHIFTS_TEXT).waitFor();
  assert.equal(await withShifts.getByRole('button', { name: 'Start cash book' }).count(), 0);
  await withShifts.close();

  await runSteps(host, [{ sql: 'UPDATE store SET use_shifts = 0 WHERE store_id = ?', params: [storeId], expectChanges: 1 }]);
  const page = await signedIn(owner);
  await page.getByRole('link', { name: 'Cash book' }).click();
  await page.waitForURL((url) => url.pathname === '/app/cash');
  await page.getByRole('heading', { name: 'Start the cash book' }).waitFor();
  await page.getByRole('button', { name: 'Start cash book' }).click();
  await page.getByText('Enter the cash in the drawer, even if it is 0').waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT count(*) FROM cash_entries'), [[0]]);

  await page.getByLabel('Cash: cash in the drawer now (Rs)').fill('0');
  await page.getByRole('button', { name: 'Start cash book' }).click();
  await page.getByText('Cash book started').waitFor();
  await page.getByText('Not counted yet. Count the drawer at closing to check it.').waitFor();

  await page.getByRole('button', { name: 'Count cash' }).first().click();
  const count = page.getByRole('dialog', { name: 'Count cash' });
  await count.getByText('The book says Rs 0 should be in the drawer.').waitFor();
  await count.getByLabel('Cash counted (Rs)').fill('0');
  await count.getByText('Matches').waitFor();
  await count.getByRole('button', { name: 'Save count' }).click();
  await count.waitFor({ state: 'hidden' });
  await page.getByText('Count saved').waitFor();
  // The drawer's figure and its line under "Accounts" both show the count and its badge.
  await page.getByText(/^Counted \d{1,2} \w{3,4} \d{4} Matches$/).waitFor();
  await page.getByText(/^Checked \d{1,2} \w{3,4} \d{4} Matches$/).waitFor();

  assert.deepEqual(await queryRows(host, 'SELECT type, amount, counted FROM cash_entries ORDER BY created_at, type DESC'), [
    ['opening', 0, 0],
    ['count', 0, 0],
  ]);
  const [[cashId]] = await queryRows(host, "SELECT id FROM payment_accounts WHERE type = 'cash'");
  assert.deepEqual(
    (await auditRows(host, 'cash.counted')).map((row) => row.details),
    [{ accountId: cashId, counted: 0, expected: 0, difference: 0 }],
  );
  await saveScreenshot(page, 'cash-book-counted');
  await page.close();
});
