// The reports screen in a real browser against the real program. The owner opens Reports on the
// dashboard for today; the reorder entry carries the count of products below their reorder
// level; the report list folds and opens again, and stays folded across a reload; product sales
// list today's sale and open the product's invoices; a custom period with To before From shows
// the alert in place of the report; the audit log narrows to one person. A PC not linked to the cloud shows
// no "All branches" link.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { awayFromKarachiMidnight, karachiDayStart } from '../support/karachi_day.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';
import { eventually } from '../support/settled.mjs';

const DATES_ALERT = 'Enter both dates, with From on or before To.';

let host;
let browser;
let page;
let owner;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [{ name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' }] });
  page = made.page;
  owner = made.owner;
  const storeId = made.storeId;
  // A minute ago, or the day's start in its first minute; and not in the last minutes of a day,
  // since the test reads "Today" for a minute or more after this.
  await awayFromKarachiMidnight();
  const at = Math.max(Date.now() - 60_000, karachiDayStart());
  // Two products below their reorder level (no stock at all) and one that needs none; a sale of
  // three Panadol tablets at Rs 10.
  const panadol = { product: uuidV7(at), unit: uuidV7(at), batch: uuidV7(at) };
  const product = (id, name, reorderLevel) => ({
    sql: 'INSERT INTO products (id, store_id, name, strength, reorder_level, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
    params: [id, storeId, name, '', reorderLevel, at, at],
    expectChanges: 1,
  });
  const [[cashAccount]] = await queryRows(host, "SELECT id FROM payment_accounts WHERE type = 'cash'");
  const saleId = uuidV7(at);
  await runSteps(host, [
    product(panadol.product, 'Panadol', 20),
    product(uuidV7(at), 'Brufen', 5),
    product(uuidV7(at), 'Calpol', 0),
    {
      sql: "INSERT INTO product_units (id, store_id, product_id, name, factor, is_base, created_at, updated_at) VALUES (?, ?, ?, 'Tablet', 1, 1, ?, ?)",
      params: [panadol.unit, storeId, panadol.product, at, at],
    },
    {
      sql:
        'INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base, created_at, updated_at) ' +
        "VALUES (?, ?, ?, 'B-1', ?, ?, 1000, 800, 80000, ?, ?)",
      params: [panadol.batch, storeId, panadol.product, at + 400 * 86_400_000, panadol.unit, at, at],
    },
    {
      sql: "INSERT INTO sales (id, store_id, invoice_no, cashier_id, subtotal, total, created_at, updated_at) VALUES (?, ?, 'INV-2026-000001', ?, 3000, 3000, ?, ?)",
      params: [saleId, storeId, made.owner.id, at, at],
      expectChanges: 1,
    },
    {
      sql:
        'INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, qty_base, pack_price, amount, line_total, unit_cost_base, created_at, updated_at) ' +
        'VALUES (?, ?, ?, 0, ?, ?, ?, 3, 3, 1000, 3000, 3000, 80000, ?, ?)',
      params: [uuidV7(at), storeId, saleId, panadol.product, panadol.batch, panadol.unit, at, at],
      expectChanges: 1,
    },
    // An expense recorded by each of them, as the audit log keeps it.
    ...[
      [made.owner.id, 150_000],
      [made.cashiers[0].id, 20_000],
    ].map(([userId, amount]) => ({
      sql: "INSERT INTO audit_log (id, store_id, user_id, action, entity, details, created_at) VALUES (?, ?, ?, 'expenses.recorded', 'expense', ?, ?)",
      params: [uuidV7(at), storeId, userId, JSON.stringify({ amount }), at],
      expectChanges: 1,
    })),
    {
      sql: 'INSERT INTO sale_payments (id, store_id, sale_id, payment_account_id, amount, received, created_at, updated_at) VALUES (?, ?, ?, ?, 3000, 3000, ?, ?)',
      params: [uuidV7(at), storeId, saleId, cashAccount, at, at],
      expectChanges: 1,
    },
  ]);
  await page.setViewportSize({ width: 1366, height: 800 });
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

const reportList = () => page.getByRole('navigation', { name: 'Reports' });
/** The screen's own title of the chosen report (a view may repeat it over its table). */
const title = (name) => page.getByRole('heading', { name, exact: true }).first();

test('reports: the dashboard for today, the reorder count, the folding list, product invoices, the custom-date alert and the audit person filter', async () => {
  await page.getByRole('link', { name: 'Reports' }).click();
  await page.waitForURL((url) => url.pathname === '/app/reports');
  await title('Dashboard').waitFor();
  const period = page.getByRole('tablist', { name: 'Period' });
  assert.equal(await period.getByRole('tab', { name: 'Today' }).getAttribute('aria-selected'), 'true');
  assert.equal(await reportList().getByRole('button', { name: 'Dashboard' }).getAttribute('aria-current'), 'page');
  // The owner of a store with no transfers and no tax authority.
  await eventually(async () => {
    const titles = await reportList().getByRole('button').allTextContents();
    assert.deepEqual(
      titles.map((text) => text.replace(/\d+$/, '')),
      ['Dashboard', 'Profit & Loss', 'Product sales', 'Company sales', 'Sales by', 'Purchases by supplier', 'Stock valuation', 'Reorder list', 'Expiry report', 'Shifts', 'Audit log'],
    );
  });
  await eventually(async () => assert.equal(await page.getByTestId('reports-reorder-badge').textContent(), '2'));
  // This PC's cloud backup is not linked (cloud_status answers linked false), so no "All branches".
  assert.equal(await page.getByRole('button', { name: 'All branches' }).count(), 0);
  await saveScreenshot(page, 'reports-dashboard');

  // Folded to icons, remembered across a reload, then opened again.
  await page.getByRole('button', { name: 'Hide the report list' }).click();
  await page.getByRole('button', { name: 'Show the report list' }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('qiv.reports.navOpen')), '0');
  assert.equal(await reportList().getByText('Reorder list').count(), 0);
  // A reload signs out; signed in again, the screen opens with the list still folded.
  await page.reload();
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  await page.getByRole('link', { name: 'Reports' }).click();
  await page.getByRole('button', { name: 'Show the report list' }).waitFor();
  await title('Dashboard').waitFor();
  await page.getByRole('button', { name: 'Show the report list' }).click();
  await page.getByRole('button', { name: 'Hide the report list' }).waitFor();
  await reportList().getByText('Reorder list').waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('qiv.reports.navOpen')), '1');

  // Today's sale under product sales, and the product's invoices from its row.
  await reportList().getByRole('button', { name: 'Product sales' }).click();
  await title('Product sales').waitFor();
  await page.getByRole('row', { name: /Panadol/ }).click();
  const invoices = page.getByRole('dialog', { name: 'Panadol' });
  await invoices.getByRole('cell', { name: 'INV-2026-000001' }).waitFor();
  await saveScreenshot(page, 'reports-product-invoices');
  await page.keyboard.press('Escape');
  await invoices.waitFor({ state: 'detached' });

  // Custom dates start on one day; To before From replaces the report by the alert.
  await page.getByRole('tab', { name: 'Custom' }).click();
  const from = page.getByLabel('From');
  const to = page.getByLabel('To', { exact: true });
  await eventually(async () => assert.equal(await from.inputValue(), await to.inputValue()));
  assert.equal(await page.getByRole('alert').filter({ hasText: DATES_ALERT }).count(), 0);
  await from.fill('2026-03-10');
  await to.fill('2026-03-09');
  await page.getByRole('alert').filter({ hasText: DATES_ALERT }).waitFor();
  await saveScreenshot(page, 'reports-custom-alert');
  // A snapshot report takes no period, so the alert does not stand in its way.
  await reportList().getByRole('button', { name: 'Stock valuation' }).click();
  await title('Stock valuation').waitFor();
  await page.getByText('As of now').waitFor();
  assert.equal(await page.getByRole('alert').filter({ hasText: DATES_ALERT }).count(), 0);
  await reportList().getByRole('button', { name: 'Audit log' }).click();
  await page.getByRole('alert').filter({ hasText: DATES_ALERT }).waitFor();
  await to.fill('2026-03-10');
  await page.getByRole('alert').filter({ hasText: DATES_ALERT }).waitFor({ state: 'detached' });
  await page.getByText('10 Mar 2026', { exact: true }).waitFor();

  // Today's audit log, then only what the cashier did.
  await page.getByRole('tab', { name: 'Today' }).click();
  const ownerRow = page.getByRole('cell', { name: 'Amna Raza recorded an expense of Rs 1,500' });
  const cashierRow = page.getByRole('cell', { name: 'Bilal Khan recorded an expense of Rs 200' });
  await ownerRow.waitFor();
  await cashierRow.waitFor();
  await page.getByLabel('Person').selectOption({ label: 'Bilal Khan' });
  await ownerRow.waitFor({ state: 'detached' });
  await cashierRow.waitFor();
  await saveScreenshot(page, 'reports-audit-person');
});
