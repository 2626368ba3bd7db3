// The live sales screen in the browser against the real program: the bills present at opening
// are never new, a bill made while it polls is marked new for ten seconds, a bill opens and
// Escape closes it; a lost answer shows the banner until the next poll; a cashier sees the
// screen only once the owner allows him, and "Lock" writes exactly one row.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, timeStandInCaFile } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';
import { HOUR, nextKarachiNoon } from '../support/karachi_day.mjs';
import { eventually } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
// Nothing listens on port 1: no network time answers, so the pages' own clock is the only one.
const unreachable = 'https://127.0.0.1:1/';

// The pages' clock starts at the next noon in Karachi, far from either midnight of its day.
const NOON = nextKarachiNoon();

let host;
let browser;
let storeId;
let owner;
let cashier;
let catalogue;
let cashAccount;
let customerId;
let invoices = 0;

before(async () => {
  host = await startHost({
    timeStandIn: false,
    settings: { networkTime: { sites: [unreachable, unreachable, unreachable], timeoutMs: 500, caFile: timeStandInCaFile } },
  });
  browser = await launchBrowser();
  await browser.context.clock.install({ time: NOON });
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  await made.page.close();
  ({ storeId, owner } = made);
  [cashier] = made.cashiers;
  [[cashAccount]] = await queryRows(host, "SELECT id FROM payment_accounts WHERE type = 'cash'");
  const at = NOON - 2 * HOUR;
  catalogue = {
    panadol: { product: uuidV7(at), unit: uuidV7(at), batch: uuidV7(at), name: 'Panadol', strength: '500mg', unitName: 'Tablet' },
    calpol: { product: uuidV7(at), unit: uuidV7(at), batch: uuidV7(at), name: 'Calpol Syrup', strength: '', unitName: 'Bottle' },
  };
  customerId = uuidV7(at);
  await runSteps(host, [
    { sql: "UPDATE store SET store_name = 'Shifa Pharmacy' WHERE store_id = ?", params: [storeId], expectChanges: 1 },
    { sql: "INSERT INTO customers (id, store_id, name, created_at, updated_at) VALUES (?, ?, 'Bilal Ahmed', ?, ?)", params: [customerId, storeId, at, at] },
    ...Object.values(catalogue).flatMap((c) => [
      { sql: 'INSERT INTO products (id, store_id, name, strength, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)', params: [c.product, storeId, c.name, c.strength, at, at] },
      {
        sql: 'INSERT INTO product_units (id, store_id, product_id, name, factor, is_base, created_at, updated_at) VALUES (?, ?, ?, ?, 1, 1, ?, ?)',
        params: [c.unit, storeId, c.product, c.unitName, at, at],
      },
      {
        sql:
          'INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base, created_at, updated_at) ' +
          "VALUES (?, ?, ?, 'B-1', ?, ?, 1000, 800, 80000, ?, ?)",
        params: [c.batch, storeId, c.product, NOON + 400 * 24 * HOUR, c.unit, at, at],
      },
    ]),
  ]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

/**
 * A sale by the owner at Rs 10 a unit, written as one plan made at `at`: `items` as [product,
 * qty], paid in cash but for `credit` paisa on the customer's account. Answers its invoice number.
 */
async function makeSale(at, items, { credit = 0 } = {}) {
  invoices += 1;
  const invoiceNo = `INV-2026-${String(invoices).padStart(6, '0')}`;
  const saleId = uuidV7(at);
  const total = items.reduce((sum, [, qty]) => sum + qty * 1000, 0);
  const payment = (accountId, amount) => ({
    sql: 'INSERT INTO sale_payments (id, store_id, sale_id, payment_account_id, amount, received, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    params: [uuidV7(at), storeId, saleId, accountId, amount, accountId === null ? 0 : amount, at, at],
    expectChanges: 1,
  });
  await runSteps(host, [
    {
      sql: 'INSERT INTO sales (id, store_id, invoice_no, customer_id, cashier_id, subtotal, total, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
      params: [saleId, storeId, invoiceNo, credit > 0 ? customerId : null, owner.id, total, total, at, at],
      expectChanges: 1,
    },
    ...items.map(([c, qty], group) => ({
      sql:
        'INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, qty_base, pack_price, amount, line_total, unit_cost_base, created_at, updated_at) ' +
        'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1000, ?, ?, 80000, ?, ?)',
      params: [uuidV7(at), storeId, saleId, group, c.product, c.batch, c.unit, qty, qty, qty * 1000, qty * 1000, at, at],
      expectChanges: 1,
    })),
    payment(cashAccount, total - credit),
    ...(credit > 0 ? [payment(null, credit)] : []),
  ]);
  return invoiceNo;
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

/** Goes to an address inside the running page, as typing it in the window would without a reload. */
async function goInside(page, path) {
  await page.evaluate((to) => {
    history.pushState({}, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

const bills = (page) => page.getByRole('region', { name: 'Bills as they are made' }).getByRole('listitem', { name: /^Bill / });
const bill = (page, invoice) => page.getByRole('listitem', { name: `Bill ${invoice}`, exact: true });

test('owner: the bills at opening are not new, a bill made while watching is new for ten seconds and opens', async () => {
  const { panadol, calpol } = catalogue;
  const earlier = [await makeSale(NOON - HOUR, [[panadol, 2]]), await makeSale(NOON - HOUR / 2, [[calpol, 1], [panadol, 3]], { credit: 2000 })];
  // Yesterday's bill stays off today's screen.
  await makeSale(NOON - 13 * HOUR, [[panadol, 1]]);
  const page = await signedIn(owner);
  await goInside(page, '/app/live');
  await bill(page, earlier[1]).waitFor();
  await eventually(async () =>
    assert.deepEqual(await bills(page).evaluateAll((rows) => rows.map((row) => row.getAttribute('aria-label'))), earlier.map((i) => `Bill ${i}`).reverse()),
  );
  await page.getByText('2 bills today').waitFor();
  await page.getByText('Shifa Pharmacy').waitFor();
  const credited = bill(page, earlier[1]);
  for (const text of ['for Bilal Ahmed', '2 items Calpol Syrup, Panadol 500mg', 'Cash Rs 20', 'On account Rs 20']) await credited.getByText(text).waitFor();
  assert.equal(await page.getByText('New', { exact: true }).count(), 0);

  const now = await page.evaluate(() => Date.now());
  const fresh = await makeSale(now, [[catalogue.panadol, 5]]);
  const row = bill(page, fresh);
  await row.getByText('New', { exact: true }).waitFor();
  assert.equal(await page.getByText('New', { exact: true }).count(), 1);
  await row.getByText('Panadol 500mg × 5 Tablet').waitFor();
  await page.getByText('3 bills today').waitFor();
  await saveScreenshot(page, 'live-sales-new-bill');

  await page.clock.fastForward(10_000);
  await row.getByText('New', { exact: true }).waitFor({ state: 'detached' });

  await row.getByRole('button').click();
  const items = row.getByRole('heading', { name: `Items on bill ${fresh}` });
  await items.waitFor();
  await row.getByText('Total Rs 50').waitFor();
  await saveScreenshot(page, 'live-sales-open-bill');
  await page.keyboard.press('Escape');
  await items.waitFor({ state: 'detached' });
  await page.close();
});

test('owner: a lost answer shows the banner until the next poll', async () => {
  const page = await signedIn(owner);
  await goInside(page, '/app/live');
  await bills(page).first().waitFor();
  // Only the read of the bills is lost; the frame's other reads go through.
  let lost = 0;
  await page.route('**/ipc/db_query', async (route) => {
    if (lost === 0 && (route.request().postData() ?? '').includes('from \\"sales\\"')) {
      lost += 1;
      await route.abort();
    } else {
      await route.continue();
    }
  });
  const banner = page.getByRole('alert').filter({ hasText: /^Cannot reach the sales right now \(.+\)\. Trying again\.$/ });
  await banner.waitFor();
  assert.ok(await bills(page).count() > 0, 'the last bills stay');
  await banner.waitFor({ state: 'detached' });
  assert.equal(lost, 1);
  await page.close();
});

test('cashier: refused until the owner allows him, then "Lock" writes one row and goes to the lock screen', async () => {
  const page = await signedIn(cashier);
  await goInside(page, '/app/live');
  await page.getByText('Ask the owner to let you open the live sales screen (Settings > Users).').waitFor();
  assert.equal(await bills(page).count(), 0);
  await page.getByRole('button', { name: 'Back to Sell' }).click();
  await page.waitForURL((url) => url.pathname === '/app/sell');

  const ownerPage = await signedIn(owner);
  await goInside(ownerPage, '/app/settings/users');
  const row = ownerPage.locator('[data-testid="user-row"][data-username="bilal"]');
  await row.getByRole('switch', { name: 'Can open the live sales screen' }).click();
  const approval = ownerPage.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await ownerPage.keyboard.type(owner.pin);
  await ownerPage.waitForFunction(() =>
    document.querySelector('[data-username="bilal"] [role="switch"]')?.getAttribute('aria-checked') === 'true',
  );
  await ownerPage.close();

  await goInside(page, '/app/live');
  await bills(page).first().waitFor();
  const before = (await auditRows(host, 'auth.locked')).length;
  await page.getByRole('button', { name: 'Lock' }).click();
  await page.waitForURL((url) => url.pathname === '/lock');
  // Leaving the screen finds the session locked already: the lock's own row is the only one.
  await page.getByRole('heading', { name: 'Screen locked' }).waitFor();
  const rows = await auditRows(host, 'auth.locked');
  assert.equal(rows.length, before + 1);
  assert.equal(rows.at(-1).userId, cashier.id);
  await page.close();
});
