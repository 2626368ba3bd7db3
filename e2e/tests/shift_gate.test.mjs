// The shift gate on the sell screen in the browser against the real program: a cashier opens a
// shift with the counted cash and closes it again, the close dialog's figures over a shift's
// sales and expenses, a shift open on another PC, and a store without shifts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

const CASHIERS = [
  { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' },
  { name: 'Sana Iqbal', username: 'sana', password: 'cashier-pass-2', pin: '1357' },
  { name: 'Omar Farooq', username: 'omar', password: 'cashier-pass-3', pin: '8642' },
];

let host;
let browser;
let storeId;
let cashiers;
let mainPcId;
let cashAccountId;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: CASHIERS });
  await made.page.close();
  ({ storeId, cashiers } = made);
  [[mainPcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  [[cashAccountId]] = await queryRows(host, "SELECT id FROM payment_accounts WHERE type = 'cash'");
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
  await page.waitForURL((url) => url.pathname === '/app/sell');
  return page;
}

const openYourShift = (page) => page.getByRole('heading', { name: 'Open your shift' });
const closeDialog = (page) => page.getByRole('dialog', { name: 'Close shift' });

function shiftStep({ id, userId, openingCash, deviceId, at }) {
  return {
    sql:
      'INSERT INTO shifts (id, store_id, user_id, opened_at, opening_cash, device_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    params: [id, storeId, userId, at, openingCash, deviceId, at, at],
    expectChanges: 1,
  };
}

test('a cashier opens a shift with the drawer count, then closes it Rs 50 short', async () => {
  const [bilal] = cashiers;
  const page = await signedIn(bilal);
  await openYourShift(page).waitFor();
  await page.getByText('Count the cash in the drawer, Bilal Khan, and enter it to start selling.').waitFor();
  // The frame stays as it was around the gate.
  await page.getByRole('link', { name: 'Sell' }).waitFor();
  await saveScreenshot(page, 'shift-open');

  const opening = page.getByLabel('Opening cash (Rs)');
  await opening.fill('2,000.50');
  await page.getByRole('button', { name: 'Open shift' }).click();
  await page.getByText('Use whole rupees').waitFor();
  assert.equal((await queryRows(host, 'SELECT count(*) FROM shifts WHERE user_id = ?', [bilal.id]))[0][0], 0);

  await opening.fill('2,000');
  await page.getByRole('button', { name: 'Open shift' }).click();
  await page.getByTestId('sell-screen').getByRole('button', { name: 'Close shift' }).click();
  const [[shiftId, openingCash, deviceId]] = await queryRows(
    host,
    'SELECT id, opening_cash, device_id FROM shifts WHERE user_id = ? AND closed_at IS NULL',
    [bilal.id],
  );
  assert.deepEqual([openingCash, deviceId], [200_000, mainPcId]);

  const dialog = closeDialog(page);
  await dialog.getByText('Expected cash in drawer').waitFor();
  await dialog.getByRole('button', { name: 'Close shift' }).click();
  await dialog.getByText('Count the cash and enter it in whole rupees').waitFor();
  await dialog.getByLabel('Counted cash (Rs)').fill('1,950');
  await dialog.getByText('Rs 50 short').waitFor();
  await saveScreenshot(page, 'shift-close');
  await dialog.getByRole('button', { name: 'Close shift' }).click();
  await page.getByText('Shift closed').waitFor();
  await dialog.waitFor({ state: 'detached' });
  await openYourShift(page).waitFor();

  const [[closedAt, expected, counted, difference]] = await queryRows(
    host,
    'SELECT closed_at, expected_cash, counted_cash, difference FROM shifts WHERE id = ?',
    [shiftId],
  );
  assert.ok(closedAt > 0);
  assert.deepEqual([expected, counted, difference], [200_000, 195_000, -5_000]);
  const closed = (await auditRows(host, 'shift.closed')).filter((r) => r.entityId === shiftId);
  assert.deepEqual(closed.map((r) => [r.userId, r.details]), [[bilal.id, { expectedCash: 200_000, countedCash: 195_000, difference: -5_000 }]]);
  await page.close();
});

test("the close dialog shows a shift's sales, expenses and expected cash", async () => {
  const [, sana] = cashiers;
  const at = Date.now();
  const shiftId = uuidV7(at);
  const saleId = uuidV7(at);
  await runSteps(host, [
    shiftStep({ id: shiftId, userId: sana.id, openingCash: 200_000, deviceId: mainPcId, at }),
    {
      sql:
        'INSERT INTO sales (id, store_id, invoice_no, cashier_id, shift_id, subtotal, total, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
      params: [saleId, storeId, 'T-1', sana.id, shiftId, 500_000, 500_000, at, at],
    },
    {
      sql:
        'INSERT INTO sale_payments (id, store_id, sale_id, payment_account_id, amount, received, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
      params: [uuidV7(at), storeId, saleId, cashAccountId, 500_000, 500_000, at, at],
    },
    {
      sql:
        'INSERT INTO expenses (id, store_id, expense_date, category_id, category_name, amount, payment_account_id, shift_id, user_id, created_at, updated_at) ' +
        'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
      params: [uuidV7(at), storeId, at, 'category-1', 'Tea & refreshments', 30_000, cashAccountId, shiftId, sana.id, at, at],
    },
  ]);

  const page = await signedIn(sana);
  await page.getByTestId('sell-screen').getByRole('button', { name: 'Close shift' }).click();
  const dialog = closeDialog(page);
  const figures = dialog.locator('dl > div');
  await dialog.getByText('Expected cash in drawer').waitFor();
  await eventually(async () =>
    assert.deepEqual(await figures.allInnerTexts(), [
      'Sales\n1 · Rs 5,000',
      'Opening cash\nRs 2,000',
      'Cash taken\nRs 4,700',
      'Expenses from drawer\nRs 300',
      'Expected cash in drawer\nRs 6,700',
    ]),
  );
  await dialog.getByLabel('Counted cash (Rs)').fill('6700');
  await dialog.getByText('The drawer balances.').waitFor();
  await dialog.getByLabel('Counted cash (Rs)').fill('6,650');
  await dialog.getByText('Rs 50 short').waitFor();
  await dialog.getByRole('button', { name: 'Close shift' }).click();
  await openYourShift(page).waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT expected_cash, counted_cash, difference FROM shifts WHERE id = ?', [shiftId]), [
    [670_000, 665_000, -5_000],
  ]);
  await page.close();
});

test('a shift open on another PC is named, and "Check again" sees it closed', async () => {
  const [, , omar] = cashiers;
  const at = Date.now();
  const counterId = uuidV7(at);
  const shiftId = uuidV7(at + 1);
  await runSteps(host, [
    {
      sql: "INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES (?, ?, 'Counter 2', 'counter', ?, ?)",
      params: [counterId, storeId, at, at],
      expectChanges: 1,
    },
    shiftStep({ id: shiftId, userId: omar.id, openingCash: 0, deviceId: counterId, at }),
  ]);

  const page = await signedIn(omar);
  await page.getByRole('heading', { name: 'Your shift is on another PC' }).waitFor();
  await page.getByText('Your shift is open on Counter 2. Close it there or ask the owner').waitFor();
  await page.getByText(/^Opened \d{1,2} \w{3} \d{4}, \d{1,2}:\d{2} [AP]M$/).waitFor();
  assert.equal(await page.getByTestId('sell-screen').count(), 0);
  await saveScreenshot(page, 'shift-elsewhere');

  await runSteps(host, [{ sql: 'UPDATE shifts SET closed_at = ?, counted_cash = 0 WHERE id = ?', params: [Date.now(), shiftId], expectChanges: 1 }]);
  await page.getByRole('button', { name: 'Check again' }).click();
  await openYourShift(page).waitFor();
  await page.close();
});

test('a store without shifts goes straight to selling', async () => {
  await runSteps(host, [{ sql: 'UPDATE store SET use_shifts = 0 WHERE store_id = ?', params: [storeId], expectChanges: 1 }]);
  try {
    const [bilal] = cashiers;
    const page = await signedIn(bilal);
    await page.getByTestId('sell-screen').waitFor();
    await waitForCount(openYourShift(page), 0);
    await waitForCount(page.getByRole('button', { name: 'Close shift' }), 0);
    await page.close();
  } finally {
    await runSteps(host, [{ sql: 'UPDATE store SET use_shifts = 1 WHERE store_id = ?', params: [storeId], expectChanges: 1 }]);
  }
});
