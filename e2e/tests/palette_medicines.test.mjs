// The palette's medicines, in the browser against the real program: a typed name lists the
// store's product with its strength and maker, choosing it opens the inventory on that name,
// and a one-letter query searches nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';
import { waitForCount } from '../support/settled.mjs';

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
  const makerId = uuidV7(at);
  const productId = uuidV7(at + 1);
  await runSteps(host, [
    {
      sql: 'INSERT INTO manufacturers (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)',
      params: [makerId, made.storeId, 'Panacea Labs', at, at],
      expectChanges: 1,
    },
    {
      sql:
        'INSERT INTO products (id, store_id, name, strength, manufacturer_id, created_at, updated_at) ' +
        'VALUES (?, ?, ?, ?, ?, ?, ?)',
      params: [productId, made.storeId, 'Panadol Extra', '500mg', makerId, at, at],
      expectChanges: 1,
    },
    {
      sql:
        'INSERT INTO product_units (id, store_id, product_id, name, factor, is_base, created_at, updated_at) ' +
        'VALUES (?, ?, ?, ?, 1, 1, ?, ?)',
      params: [uuidV7(at + 2), made.storeId, productId, 'Tablet', at, at],
      expectChanges: 1,
    },
  ]);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  host?.cleanup();
});

test('palette: a medicine found by name opens the inventory on it; one letter searches nothing', async () => {
  const page = await browser.context.newPage();
  await page.goto(host.url);
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname === '/app/sell');
  await page.getByRole('link', { name: 'Sell', exact: true }).waitFor();

  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Command palette' });
  const query = palette.getByRole('combobox');
  const medicines = palette.getByRole('group', { name: 'Medicines' });
  const medicine = medicines.getByRole('option');

  await query.fill('pan');
  await medicine.waitFor();
  await waitForCount(medicine, 1);
  assert.equal((await medicine.innerText()).replace(/\s+/g, ' ').trim(), 'Panadol Extra 500mg Panacea Labs');
  // The maker in small text beside the name.
  assert.equal(await medicine.locator('.text-xs', { hasText: 'Panacea Labs' }).count(), 1);

  await query.fill('p');
  await medicines.waitFor({ state: 'detached' });
  assert.equal(await palette.getByRole('option', { name: /Panadol/ }).count(), 0);
  assert.ok((await palette.getByRole('group').count()) > 0, 'the fixed groups stay');

  await query.fill('pan');
  await medicine.click();
  await palette.waitFor({ state: 'hidden' });
  await page.waitForURL((url) => url.pathname === '/app/inventory');
  assert.equal(new URL(page.url()).searchParams.get('q'), 'Panadol Extra');
  await page.close();
});
