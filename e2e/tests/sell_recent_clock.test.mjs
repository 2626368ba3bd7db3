// The selling screen's recent sales and its clock dialog, in the browser against the real
// program with no network time to vouch for the clock: today's sale is listed, prints on A4 and
// still closes with Escape, and opens its return; and a sale refused because the app was last
// used "later" than the clock says asks the owner to confirm the clock.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, timeStandInCaFile } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { expiryIn, openShiftStep, productSteps, scan } from '../support/sell_fixture.mjs';
import { recordFramePrints } from '../support/frame_prints.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

const CASHIER = { name: 'Hina Aslam', username: 'hina', password: 'cashier-pass-4', pin: '3579' };
const CODE = '8964000300010';
// Nothing listens on port 1: every network-time probe fails at once, without leaving the PC.
const unreachable = 'https://127.0.0.1:1/';

let host;
let browser;
let owner;
let cashier;

before(async () => {
  host = await startHost({
    timeStandIn: false,
    settings: { networkTime: { sites: [unreachable, unreachable, unreachable], timeoutMs: 500, caFile: timeStandInCaFile } },
  });
  browser = await launchBrowser();
  const made = await setUpStore(host, browser, { cashiers: [CASHIER] });
  await made.page.close();
  ({ owner } = made);
  [cashier] = made.cashiers;
  const at = Date.now() - 60_000;
  const product = productSteps(
    made.storeId,
    {
      name: 'Tabex',
      strength: '500mg',
      units: [['Tablet', 1]],
      barcodes: [[CODE, 'Tablet']],
      batches: [{ batchNo: 'T1', expiry: expiryIn(12), packUnit: 'Tablet', mrp: 1_000, qty: 100 }],
    },
    at,
  );
  const [[mainPcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  await runSteps(host, [...product.steps, openShiftStep(made.storeId, cashier.id, mainPcId, at + 900)]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

async function sellOne(page) {
  await page.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
  await scan(page, CODE);
  await page.getByTestId('cart-row').getByTestId('line-amount').getByText('Rs 10').waitFor();
  await page.keyboard.press('F9');
}

test("recent sales list today's sale and open its return; a clock behind the last use is confirmed by the owner", async () => {
  const page = await browser.context.newPage();
  await page.addInitScript(recordFramePrints);
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, cashier);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByRole('link', { name: 'Sell', exact: true }).waitFor();

  await sellOne(page);
  const banner = page.getByTestId('sale-banner');
  await banner.getByText(/^Sale INV-.+ completed · Rs 10$/).waitFor();
  const [[invoiceNo]] = await queryRows(host, 'SELECT invoice_no FROM sales');

  await page.getByRole('button', { name: 'Recent sales' }).click();
  const recent = page.getByRole('dialog', { name: 'Recent sales' });
  await recent.getByText('The last 7 days. Reprints are marked DUPLICATE.').waitFor();
  const listed = recent.getByTestId('recent-sale');
  await listed.first().waitFor();
  await waitForCount(listed, 1);
  await listed.getByText(invoiceNo).waitFor();
  await listed.getByRole('button', { name: `Reprint ${invoiceNo}` }).waitFor();
  await recent.getByText('Showing 1 to 1 of 1').waitFor();
  await saveScreenshot(page, 'sell-recent-sales');
  // The A4 page prints from a hidden frame, which takes the focus for the dialog; once printed,
  // Escape still closes the window.
  await listed.getByRole('button', { name: 'A4' }).click();
  await page.waitForFunction(() => window.__framePrints.length === 1);
  await page.keyboard.press('Escape');
  await recent.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Recent sales' }).click();
  await listed.getByText(invoiceNo).waitFor();
  await listed.getByRole('button', { name: 'Return' }).click();
  const returns = page.getByRole('dialog', { name: 'Sale return' });
  await returns.getByText(invoiceNo).first().waitFor();
  await returns.getByRole('button', { name: 'Cancel' }).click();
  await returns.waitFor({ state: 'detached' });

  // The app was last used eleven minutes "later" than this PC's clock says.
  await runSteps(host, [
    {
      sql: "INSERT INTO app_meta (key, value) VALUES ('last_seen_at', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      params: [String(Date.now() + 11 * 60_000)],
    },
  ]);
  await sellOne(page);
  const clock = page.getByRole('dialog', { name: "Check the computer's clock" });
  await clock.getByText('This computer says').waitFor();
  await clock.getByText('App last used').waitFor();
  await waitForCount(clock.locator('dd'), 2);
  await eventually(async () => assert.ok(!(await clock.locator('dd').allInnerTexts()).includes('-'), 'both times are shown'));
  assert.deepEqual(await queryRows(host, 'SELECT count(*) FROM sales'), [[1]]);
  await saveScreenshot(page, 'sell-clock-dialog');
  await clock.getByRole('button', { name: 'Owner confirms clock' }).click();
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.getByText("Ask the owner to enter their PIN to approve: confirming the computer's clock").waitFor();
  await page.keyboard.type(owner.pin);
  await page.getByText('Clock confirmed').first().waitFor();
  await clock.waitFor({ state: 'detached' });
  assert.deepEqual(
    (await auditRows(host, 'system.clock_confirmed')).map((r) => r.userId),
    [owner.id],
  );

  // The cart stayed; the sale now goes through.
  await page.locator('body').click({ position: { x: 5, y: 700 } });
  await page.keyboard.press('F9');
  await banner.getByText(/^Sale INV-.+ completed · Rs 10$/).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="cart-row"]').length === 0);
  assert.deepEqual(await queryRows(host, 'SELECT count(*) FROM sales'), [[2]]);
  await page.close();
});
