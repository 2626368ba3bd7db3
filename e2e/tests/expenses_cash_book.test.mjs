// Expenses and the cash book in a real browser against the real program. Cash book: while the
// store counts cash by shift the sidebar has no cash book and its address only says why; with
// shifts switched off the owner starts the book with Rs 0 in the drawer (an empty drawer field
// is refused first) and counts Rs 0, which matches the book.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';

const SHIFTS_TEXT =
  'This shop counts cash by shift, so each shift has its own count in Reports, Shifts. The cash book is for shops with shifts switched off (Settings, Preferences).';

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

test('cash book: only the shifts text while shifts are used; without them started with Rs 0 and counted at Rs 0', async () => {
  const withShifts = await signedIn(owner);
  await withShifts.getByRole('link', { name: 'Expenses' }).waitFor();
  assert.equal(await withShifts.getByRole('link', { name: 'Cash book' }).count(), 0);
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
  const [counted] = await auditRows(host, 'cash.counted');
  assert.deepEqual(counted.details, { accountId: counted.details.accountId, counted: 0, expected: 0, difference: 0 });
  await saveScreenshot(page, 'cash-book-counted');
  await page.close();
});
