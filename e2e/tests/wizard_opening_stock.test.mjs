// The wizard's starting-stock step through the real program: the owner downloads the template
// (it lands in the Downloads folder), first picks files that are no workbook or too large and is
// told so, then uploads the filled template and sees what became of each row; a second upload of
// the same file adds nothing; "Continue" still leads on to the cloud step.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import ExcelJS from 'exceljs';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { auditRows, DEFAULT_OWNER, openApp, queryRows, runSteps, signInWithPin } from '../support/store.mjs';
import { startWizard } from '../support/wizard.mjs';

let host;
let browser;
let work;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  work = mkdtempSync(join(tmpdir(), 'qiv-wizard-stock-'));
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
  if (work) rmSync(work, { recursive: true, force: true });
});

const owner = DEFAULT_OWNER;
const atPath = (page, path) => page.waitForURL((url) => url.pathname === path, { timeout: 20_000 });

test('the starting-stock step imports the filled template and still continues to the cloud step', async () => {
  let page = await openApp(browser, host);
  await startWizard(page);
  // The steps between are other tests' business: the store stands at its stock step now.
  await runSteps(host, [{ sql: "UPDATE app_meta SET value = 'opening_stock' WHERE key = 'setup_step'", expectChanges: 1 }]);
  await page.close();
  page = await openApp(browser, host);
  await signInWithPin(page, owner);
  await atPath(page, '/setup/opening-stock');
  await page.getByRole('heading', { level: 1, name: 'Starting stock' }).waitFor();
  await page.getByText('Opening stock file').waitFor();

  await page.getByRole('button', { name: 'Download template' }).click();
  await page.getByText('Saved opening-stock-template.xlsx').waitFor();
  const template = join(host.dirs.downloads, 'opening-stock-template.xlsx');
  assert.equal(existsSync(template), true);

  // The shop fills the template it was given: two good rows and one with a bad expiry.
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.readFile(template);
  const sheet = workbook.getWorksheet('Opening stock');
  sheet.getRow(2).values = ['Panadol 500mg', 'tablet', 'strip', 10, 'B12345', '03/2027', 5, 150, 120];
  sheet.getRow(3).values = ['Panadol 500mg', 'tablet', 'strip', 10, 'B12346', '13/2027', 2, 150, 120];
  sheet.getRow(4).values = ['Brufen syrup', 'bottle', null, null, 'S1', '11/2026', 4, 95.5, null];
  const filled = join(work, 'my-stock.xlsx');
  await workbook.xlsx.writeFile(filled);

  const upload = page.locator('input[type="file"]');
  // First the wrong files: a saved CSV renamed .xlsx, and one over the size limit (sparse on disk).
  const renamed = join(work, 'stock-from-csv.xlsx');
  writeFileSync(renamed, 'Product,Batch,Quantity\nPanadol 500mg,B12345,5\n');
  const huge = join(work, 'huge-export.xlsx');
  writeFileSync(huge, '');
  truncateSync(huge, 21 * 1024 * 1024);
  for (const [file, sentence] of [
    [renamed, 'This file could not be read as an Excel workbook (.xlsx).'],
    [huge, 'This file is too large to import: at most 20 MB.'],
  ]) {
    await upload.setInputFiles(file);
    await page.getByRole('alert').getByText(sentence, { exact: true }).waitFor();
  }

  await upload.setInputFiles(filled);
  await page
    .getByText('2 rows imported, 1 row with an error. Fix that row in Excel and upload the file again. Rows already imported are skipped as duplicates, never added twice.')
    .waitFor();
  await page.getByText('Row 2: Imported', { exact: true }).waitFor();
  await page.getByText('Row 3: Enter the expiry as MM/YYYY, e.g. 03/2027').waitFor();
  await page.getByText('Row 4: Imported: No trade price, so this stock is costed at Rs 0 and its profit will read too high').waitFor();
  await saveScreenshot(page, 'setup-7-opening-stock-imported');

  // The same file again: the imported rows are existing batches now.
  await upload.setInputFiles(filled);
  await page.getByText('0 rows imported, 3 rows with errors.', { exact: false }).waitFor();
  await page.getByText('Row 2: Batch "B12345" already exists for Panadol 500mg').waitFor();

  assert.deepEqual(
    await queryRows(
      host,
      `SELECT p.name, b.batch_no, u.name, bb.qty_on_hand, b.mrp_per_pack, b.trade_price_per_pack FROM batches b
       JOIN products p ON p.id = b.product_id JOIN product_units u ON u.id = b.pack_unit_id
       JOIN batch_balances bb ON bb.batch_id = b.id ORDER BY b.batch_no`,
    ),
    [
      ['Panadol 500mg', 'B12345', 'strip', 50, 15_000, 12_000],
      ['Brufen syrup', 'S1', 'bottle', 4, 9_550, 0],
    ],
  );
  const imported = await auditRows(host, 'inventory.opening_stock_imported');
  assert.equal(imported.length, 1);
  assert.deepEqual(imported[0].details, { rowCount: 2 });

  await page.getByRole('button', { name: 'Continue' }).click();
  await atPath(page, '/setup/cloud');
  await page.getByRole('heading', { level: 1, name: 'Cloud backup' }).waitFor();
});
