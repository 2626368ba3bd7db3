// The palette's invoice search, in the browser against the real program: typing a saved sale's
// number offers an A4 duplicate, and choosing it hands the receipt page to the print dialog.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';

const INVOICE = 'INV-2026-000042';
const CUSTOMER = 'A&B <Pharma>';

let host;
let browser;
let owner;

before(async () => {
  host = await startHost();
  browser = await launchBrowser();
  const made = await setUpStore(host, browser);
  await made.page.close();
  owner = made.owner;
  const at = Date.UTC(2026, 0, 5, 10, 7);
  const customerId = uuidV7(at);
  await runSteps(host, [
    {
      sql: 'INSERT INTO customers (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)',
      params: [customerId, made.storeId, CUSTOMER, at, at],
      expectChanges: 1,
    },
    {
      sql:
        'INSERT INTO sales (id, store_id, invoice_no, customer_id, cashier_id, subtotal, total, created_at, updated_at) ' +
        'VALUES (?, ?, ?, ?, ?, 123400, 123400, ?, ?)',
      params: [uuidV7(at + 1), made.storeId, INVOICE, customerId, owner.id, at, at],
      expectChanges: 1,
    },
  ]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('palette: an invoice number prints an A4 duplicate of that sale', async () => {
  const page = await browser.context.newPage();
  // The print dialog cannot be driven; every frame's print() only counts, the hidden frame's included.
  await page.addInitScript(() => {
    window.print = () => {
      window.top.__printCalls = (window.top.__printCalls ?? 0) + 1;
    };
  });
  await page.goto(host.url);
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByRole('link', { name: 'Sell', exact: true }).waitFor();

  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Command palette' });
  await palette.getByRole('combobox').fill(INVOICE.toLowerCase());
  const entry = palette.getByRole('option', { name: `Print ${INVOICE} on A4 (Rs 1,234)` });
  await entry.waitFor();
  await entry.click();
  await palette.waitFor({ state: 'hidden' });

  await page.waitForFunction(() => window.__printCalls === 1);
  const printed = await page.evaluate(() => {
    const frame = document.querySelector('iframe[aria-hidden="true"]');
    const doc = frame?.contentDocument;
    return { title: doc?.title, text: doc?.body.innerText ?? '', elements: doc?.querySelectorAll('pharma').length };
  });
  assert.equal(printed.title, INVOICE);
  assert.match(printed.text, /DUPLICATE/);
  assert.match(printed.text, new RegExp(INVOICE));
  assert.ok(printed.text.includes(CUSTOMER), printed.text);
  assert.equal(printed.elements, 0);
  await page.close();
});
