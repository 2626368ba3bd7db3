// The short wait for the tax authority's number after a sale, in the browser against the real
// program with this PC's receipt printer on a private print scheduler: a number accepted during
// the wait is printed on the receipt, and a sale still queued prints after the wait's last read
// with the pending block.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { cupsFixtureUnavailable, startCupsFixture } from '../support/cups_fixture.mjs';
import { expiryIn, openShiftStep, productSteps, scan } from '../support/sell_fixture.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { eventually } from '../support/settled.mjs';

const QUEUE = 'fiscal-receipts';
const CODE = '8964000500014';
const CASHIER = { name: 'Sana Iqbal', username: 'sana', password: 'cashier-pass-2', pin: '1357' };
const skip = cupsFixtureUnavailable() ?? false;

let cups;
let host;
let browser;
let cashier;

before(async () => {
  if (skip) return;
  cups = await startCupsFixture({ queues: [QUEUE] });
  host = await startHost({ cupsServer: cups.socket });
  browser = await launchBrowser();
  const at = Date.now() - 60_000;
  const made = await setUpStore(host, browser, {
    cashiers: [CASHIER],
    owner: { name: 'Amna Raza', username: 'amna', password: 'owner-pass-1', pin: '9753' },
    storeChanges: { fiscal_authority: 'fbr', fiscal_go_live_at: at - 86_400_000, fiscal_print_wait_s: 3 },
  });
  await made.page.close();
  [cashier] = made.cashiers;
  const product = productSteps(
    made.storeId,
    { name: 'Tabex', strength: '500mg', units: [['Tablet', 1]], barcodes: [[CODE, 'Tablet']], batches: [{ batchNo: 'F1', expiry: expiryIn(12), packUnit: 'Tablet', mrp: 1_000, qty: 100 }] },
    at,
  );
  const [[mainPcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
  await runSteps(host, [
    ...product.steps,
    { sql: 'UPDATE devices SET printer_name = ?, auto_print = 1 WHERE id = ?', params: [QUEUE, mainPcId], expectChanges: 1 },
    openShiftStep(made.storeId, cashier.id, mainPcId, at + 900),
  ]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
  await cups?.stop();
});

test('the receipt waits for the FBR number: accepted in time it is printed, else the pending block after the last read', { skip }, async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.goto(host.url);
  await signInWithPin(page, cashier);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  const search = page.getByRole('combobox', { name: 'Scan or search medicine' });
  const banner = page.getByTestId('sale-banner');
  const submissionReads = [];
  page.on('request', (request) => {
    const body = request.postData() ?? '';
    if (request.url().endsWith('/ipc/db_query') && body.includes('fiscal_submissions') && body.includes('sale:')) submissionReads.push(body);
  });
  const sell = async () => {
    await search.focus();
    await scan(page, CODE);
    await page.getByTestId('line-amount').getByText('Rs 10').waitFor();
    await page.keyboard.press('F9');
    await page.getByText('Getting FBR number…').waitFor();
  };

  await sell();
  await saveScreenshot(page, 'sell-fiscal-wait');
  const [[firstId, firstInvoice]] = await queryRows(host, 'SELECT id, invoice_no FROM sales');
  await runSteps(host, [
    {
      sql: "UPDATE fiscal_submissions SET status = 'accepted', fiscal_invoice_no = ?, qr_payload = ?, updated_at = ? WHERE doc_id = ?",
      params: ['FBR-771100', 'QR-771100', Date.now(), firstId],
      expectChanges: 1,
    },
  ]);
  await banner.getByText(`Sale ${firstInvoice} completed · Rs 10`).waitFor();
  await cups.waitForJobs(QUEUE, 1);
  const first = cups.captured(QUEUE);
  assert.ok(first.includes(Buffer.from('FBR Invoice: FBR-771100')), 'the accepted number is printed');

  submissionReads.length = 0;
  await sell();
  const [[secondInvoice]] = await queryRows(host, 'SELECT invoice_no FROM sales WHERE id <> ?', [firstId]);
  await banner.getByText(`Sale ${secondInvoice} completed · Rs 10`).waitFor();
  await cups.waitForJobs(QUEUE, 2);
  const second = cups.captured(QUEUE).subarray(first.length);
  assert.ok(second.includes(Buffer.from('FBR: pending. This sale will be reported to FBR')), 'the pending block is printed');
  assert.ok(!second.includes(Buffer.from('FBR Invoice:')));
  // Thirteen reads of the wait (one, then twelve after 250 ms each) and the receipt's own.
  assert.equal(submissionReads.length, 14);

  // Recent sales show each sale's FBR state and filter by it.
  await page.getByRole('button', { name: 'Recent sales' }).click();
  const recent = page.getByRole('dialog', { name: 'Recent sales' });
  const listed = recent.getByTestId('recent-sale');
  await listed.nth(1).waitFor();
  await eventually(async () => {
    const table = (await listed.allInnerTexts()).map((text) => text.split(/[\t\n]/).map((cell) => cell.trim()).filter(Boolean));
    assert.deepEqual(
      table.map((cells) => [cells[0], cells.includes('Accepted') ? 'Accepted' : cells.includes('Pending') ? 'Pending' : '?']),
      [
        [secondInvoice, 'Pending'],
        [firstInvoice, 'Accepted'],
      ],
    );
  });
  assert.equal(await listed.nth(1).getByRole('button', { name: 'Print FBR receipt' }).count(), 1);
  assert.equal(await listed.nth(0).getByRole('button', { name: 'Print FBR receipt' }).count(), 0);
  await recent.getByLabel('FBR status').selectOption('accepted');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="recent-sale"]').length === 1);
  await listed.getByText(firstInvoice).waitFor();
  await page.close();
});
