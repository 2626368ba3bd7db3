// The selling screen's safety nets in the browser against the real program: a cart autosaved
// while it is built comes back after a reload or a restart (recovered, or discarded for good),
// and a sale whose answer was lost is looked up by its id rather than saved twice.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { expiryIn, openShiftStep, productSteps, scan } from '../support/sell_fixture.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

const CASHIER = { name: 'Sana Iqbal', username: 'sana', password: 'cashier-pass-2', pin: '1357' };
const CODES = ['8964000200011', '8964000200028', '8964000200035'];

let host;
let browser;
let cashier;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER], owner: { name: 'Amna Raza', username: 'amna', password: 'owner-pass-1', pin: '9753' } });
  await made.page.close();
  [cashier] = made.cashiers;
  const at = Date.now() - 60_000;
  const products = ['Zolam', 'Cofex', 'Ventra'].map((name, i) =>
    productSteps(
      made.storeId,
      {
        name,
        strength: '10mg',
        units: [['Tablet', 1]],
        barcodes: [[CODES[i], 'Tablet']],
        batches: [{ batchNo: `Z${i}`, expiry: expiryIn(12), packUnit: 'Tablet', mrp: 1_000 * (i + 1), qty: 100 }],
      },
      at + i * 100,
    ),
  );
  const [[mainPcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  await runSteps(host, [...products.flatMap((p) => p.steps), openShiftStep(made.storeId, cashier.id, mainPcId, at + 900)]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

async function until(read, done) {
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const autosavedLines = async () => {
  const rows = await queryRows(host, 'SELECT payload FROM held_carts WHERE is_autosave = 1 AND deleted_at IS NULL');
  return rows.length === 0 ? null : JSON.parse(String(rows[0][0])).lines.length;
};

async function signedIn(page) {
  await page.goto(page.url() === 'about:blank' ? host.url : `${host.origin}/`);
  await signInWithPin(page, cashier);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByTestId('sell-screen').waitFor();
}

const recoveryPrompt = (page) => page.getByRole('dialog', { name: 'Recover unfinished sale?' });
const rows = (page) => page.getByTestId('cart-row');

test('an autosaved cart is recovered after a reload, and discarded for good after a restart', async () => {
  let page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await signedIn(page);
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  // Back to back, as fast as a scanner types: each code is looked up while the next comes in.
  for (const code of CODES) await scan(page, code);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cart-row"]').length === 3);
  assert.equal(await until(autosavedLines, (n) => n === 3), 3);

  await page.reload();
  await signInWithPin(page, cashier);
  const prompt = recoveryPrompt(page);
  await prompt.getByText('A sale with 3 items was not completed. The app may have closed or the power went out.').waitFor();
  await saveScreenshot(page, 'sell-recovery-prompt');
  await prompt.getByRole('button', { name: 'Recover sale' }).click();
  await prompt.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cart-row"]').length === 3);
  await page.close();

  await host.stop();
  host = await startHost({ dirs: host.dirs });
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await signedIn(page);
  await recoveryPrompt(page).getByRole('button', { name: 'Discard' }).click();
  await recoveryPrompt(page).waitFor({ state: 'detached' });
  await waitForCount(rows(page), 0);
  await until(autosavedLines, (n) => n === null);
  const discarded = await until(
    () => auditRows(host, 'sales.recovery_discarded'),
    (r) => r.length > 0,
  );
  assert.deepEqual(discarded.map((r) => [r.userId, r.details]), [[cashier.id, { lines: 3 }]]);

  await page.reload();
  await signInWithPin(page, cashier);
  await page.getByTestId('sell-screen').waitFor();
  await page.waitForLoadState('networkidle');
  assert.equal(await recoveryPrompt(page).count(), 0);
  await page.close();
});

test('a sale whose answer was lost is found by its id and finished once', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await signedIn(page);
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  await scan(page, CODES[0]);
  await rows(page).first().getByTestId('line-amount').getByText('Rs 10').waitFor();

  // The sale reaches the program; its answer never comes back.
  let cutAnswer = true;
  await page.route('**/ipc/db_batch', async (route) => {
    if (cutAnswer && /insert into \\"sales\\"/i.test(route.request().postData() ?? '')) {
      cutAnswer = false;
      await route.fetch();
      await route.abort('failed');
    } else {
      await route.continue();
    }
  });
  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('F9');
  await until(
    () => queryRows(host, 'SELECT count(*) FROM sales'),
    ([[n]]) => n === 1,
  );
  await page.locator('[data-sonner-toast][data-type="error"]').first().waitFor();
  assert.equal(await rows(page).count(), 1, 'the cart stays');
  const [[saleId, invoiceNo]] = await queryRows(host, 'SELECT id, invoice_no FROM sales');

  // Completing again finds the sale saved; its lookup is held until the checking state shows.
  let held = null;
  let seen = 0;
  await page.route('**/ipc/db_query', async (route) => {
    if ((route.request().postData() ?? '').includes(saleId) && ++seen === 2) held = route;
    else await route.continue();
  });
  await page.keyboard.press('F9');
  await page.getByText('Checking whether the sale was saved…').waitFor();
  await eventually(async () => assert.ok(await page.getByLabel('Quantity of Zolam 10mg').isDisabled(), 'the cart is read-only while checking'));
  await saveScreenshot(page, 'sell-pending');
  await until(
    async () => held,
    (route) => route !== null,
  );
  await held.continue();
  await page.getByText(`The main PC had saved this sale as ${invoiceNo}.`).waitFor();
  await page.getByTestId('sale-banner').getByText(`Sale ${invoiceNo} completed · Rs 10`).waitFor();
  assert.deepEqual(await queryRows(host, 'SELECT count(*) FROM sales'), [[1]]);
  assert.equal((await auditRows(host, 'sales.completed')).length, 1);
  // The emptied cart is autosaved as none, so the next sign-in offers nothing back.
  await until(autosavedLines, (n) => n === null);
  await page.close();
});

test('F9 pressed again while the sale is on its way sends nothing more', async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await signedIn(page);
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  await scan(page, CODES[1]);
  await rows(page).first().getByTestId('line-amount').getByText('Rs 20').waitFor();
  const before = (await queryRows(host, 'SELECT count(*) FROM sales'))[0][0];

  const sent = [];
  await page.route('**/ipc/db_batch', async (route) => {
    if (/insert into \\"sales\\"/i.test(route.request().postData() ?? '')) sent.push(route);
    else await route.continue();
  });
  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('F9');
  await until(
    async () => sent.length,
    (n) => n === 1,
  );
  await page.keyboard.press('F9');
  await page.keyboard.press('F9');
  await sent[0].continue();
  await page.getByTestId('sale-banner').getByText(/^Sale INV-.+ completed · Rs 20$/).waitFor();
  assert.equal(sent.length, 1);
  assert.deepEqual(await queryRows(host, 'SELECT count(*) FROM sales'), [[before + 1]]);
  await page.close();
});
