// A counter selling through a lossy network, in a real browser against a real main PC and a
// real counter with the fault proxy between them: a link cut mid-sale pauses selling with the
// reconnect banner and keeps the cart, and the sale completes once the link is back; a sale
// whose answers are lost is looked up by its own id once the link is back, and saved once.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { launchBrowser } from '../browser.mjs';
import { startLanHosts } from '../support/lan_hosts.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { scan, stockTablets } from '../support/sell_fixture.mjs';
import { openApp, queryRows, signInWithPin } from '../support/store.mjs';
import { eventually, waitForCount } from '../support/settled.mjs';

const CASHIER = { name: 'Bilal Khan', username: 'bilal', password: 'cashier-pass-1', pin: '2468' };
const CODE = '8964000300017';
// A ping to the main PC stays under this size; every signed request of the counter is larger.
const LARGER_THAN_A_PING = 300;

let browser;
let shop;
let page;
let productId;
let deviceId;

before(async () => {
  browser = await launchBrowser();
  shop = await startLanHosts({ browser, throughProxy: true, counters: ['Till 1'], store: { cashiers: [CASHIER] } });
  const { main } = shop;
  await main.setUp.page.close();
  productId = await stockTablets(main.host, main.storeId, { name: 'Zolam', strength: '10mg', code: CODE, batchNo: 'Z1' });
  deviceId = shop.counters[0].paired.deviceId;

  page = await openApp(browser, shop.counters[0].host);
  await signInWithPin(page, main.setUp.cashiers[0]);
  await page.getByLabel('Opening cash (Rs)').fill('500');
  await page.getByRole('button', { name: 'Open shift' }).click();
  await search().waitFor();
});

after(async () => {
  await browser?.close();
  await shop?.close();
});

const search = () => page.getByRole('combobox', { name: 'Scan or search medicine' });
const rows = () => page.getByTestId('cart-row');
// The shell's banner (the selling panel says "Reconnecting to the main PC…" too).
const reconnecting = () => page.getByRole('status').filter({ hasText: 'Sales are paused on this counter; the cart is kept.' });
const stock = async () => (await queryRows(shop.main.host, 'SELECT sum(qty_base) FROM stock_movements WHERE product_id = ?', [productId]))[0][0];
const salesOfTheCounter = () => queryRows(shop.main.host, 'SELECT id, invoice_no FROM sales WHERE device_id = ? ORDER BY created_at', [deviceId]);

/** One tablet in the cart, priced, and the focus out of the search box so F9 reaches the screen. */
async function oneTabletInTheCart() {
  await search().focus();
  await scan(page, CODE);
  await rows().first().getByTestId('line-amount').getByText('Rs 10').waitFor();
  await page.locator('body').click({ position: { x: 5, y: 700 } });
}

/** The sale plans the page sends (its batches that write a sale row). */
function watchSaleBatches() {
  const sent = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/ipc/db_batch') && /insert into \\"sales\\"/i.test(request.postData() ?? '')) sent.push(request);
  });
  return sent;
}

test('a cut link pauses the sale with the reconnect banner and keeps the cart; the sale completes once the link is back', async () => {
  await oneTabletInTheCart();
  const saleBatches = watchSaleBatches();

  await shop.proxy.refuse();
  await shop.proxy.reset();
  await reconnecting().waitFor();
  await eventually(async () =>
    assert.match(await reconnecting().textContent(), /^Reconnecting to the main PC… Sales are paused on this counter; the cart is kept\. Next try in \d+ s/),
  );
  await page.getByTestId('sell-screen').getByText('Reconnecting to the main PC…').waitFor();
  await page.keyboard.press('F9');
  assert.equal(await rows().count(), 1, 'the cart stays');
  await saveScreenshot(page, 'counter-link-reconnecting');

  await shop.proxy.pass();
  await reconnecting().waitFor({ state: 'detached' });
  // F9 while the link was down sent nothing: no sale plan left the page, none reached the main PC.
  assert.equal(saleBatches.length, 0);
  assert.deepEqual(await salesOfTheCounter(), []);

  await page.keyboard.press('F9');
  const banner = page.getByTestId('sale-banner').getByText(/^Sale INV-\S+ completed · Rs 10$/);
  await banner.waitFor();
  const [[, invoiceNo]] = await salesOfTheCounter();
  assert.equal(await banner.textContent(), `Sale ${invoiceNo} completed · Rs 10`);
  assert.equal(saleBatches.length, 1);
  assert.equal(await stock(), 99);
});

test('a sale whose answers are lost is checked on the main PC once the link is back, and saved once', async () => {
  await oneTabletInTheCart();
  const stockBefore = await stock();
  const salesBefore = (await salesOfTheCounter()).length;

  // The page's reads before the sale go through; from the sale's plan on, signed requests reach
  // the main PC and their answers are lost, while the counter's pings still pass.
  let dropping = false;
  await page.route('**/ipc/db_batch', async (route) => {
    if (!dropping && /insert into \\"sales\\"/i.test(route.request().postData() ?? '')) {
      dropping = true;
      await shop.proxy.dropAnswersOver(LARGER_THAN_A_PING);
    }
    await route.continue();
  });
  await page.keyboard.press('F9');
  await page.getByText('Checking whether the sale was saved…').waitFor();
  await eventually(async () => assert.ok(await page.getByLabel('Quantity of Zolam 10mg').isDisabled(), 'the cart is read-only while checking'));
  // The plan reached the main PC, though the counter never heard so.
  const saved = await salesOfTheCounter();
  assert.equal(saved.length, salesBefore + 1);
  const [, invoiceNo] = saved.at(-1);
  await saveScreenshot(page, 'counter-sale-checking');

  await shop.proxy.pass();
  await page.unroute('**/ipc/db_batch');
  await page.getByText(`The main PC had saved this sale as ${invoiceNo}.`).waitFor();
  await page.getByTestId('sale-banner').getByText(`Sale ${invoiceNo} completed · Rs 10`).waitFor();
  await waitForCount(rows(), 0);
  assert.deepEqual(await queryRows(shop.main.host, 'SELECT count(*) FROM sales WHERE invoice_no = ?', [invoiceNo]), [[1]]);
  assert.equal((await salesOfTheCounter()).length, salesBefore + 1);
  assert.equal(await stock(), stockBefore - 1);
});
