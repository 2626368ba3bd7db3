// Settings > Tax and the shell's fiscal banner in a browser, against the real program, its fiscal
// worker and the cloud stand-in's relay. On one main PC linked to the cloud, the owner switches
// FBR reporting on (saving a new NTN first), sells and sees the sale accepted and its number
// printed, watches a rejected sale and its banner, records an FBR number and sends a row again,
// changes the receipt settings, fills a PCT code, sees an overdue queue and switches reporting off.
// On a main PC in test mode with a paired counter, the banner says test mode, the counter's
// receipt is marked as a test and carries the software registration number, and it reads the main
// PC's fiscal record while the row actions stay the main PC's. A cashier sees neither banner nor tab.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { makeSandbox, startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { relayPath } from '../support/cloud_relay_model.mjs';
import { cupsFixtureUnavailable, startCupsFixture } from '../support/cups_fixture.mjs';
import { startLanHosts } from '../support/lan_hosts.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { expiryIn, openShiftStep, productSteps, scan } from '../support/sell_fixture.mjs';
import { eventually } from '../support/settled.mjs';
import { auditRows, openApp, queryRows, runSteps, setUpStore, signInWithPin, uuidV7 } from '../support/store.mjs';

const OWNER = { name: 'Amna Raza', username: 'amna', password: 'owner-pass-1', pin: '9753' };
const CASHIER = { name: 'Sana Iqbal', username: 'sana', password: 'cashier-pass-2', pin: '1357' };
const QUEUE = 'fiscal-tax-receipts';
const CODE = '8964000500021';
const HOUR = 3_600_000;
// The banner's and the cards' polls come every 30 s, in real time.
const POLL_WAIT = { timeout: 75_000 };
const VIEWPORT = { width: 1366, height: 900 };
const skip = cupsFixtureUnavailable() ?? false;

/** Moves a tab to an address inside the program without reloading it (a reload signs out). */
async function goInApp(tab, path) {
  await tab.evaluate((to) => {
    window.history.pushState(window.history.state, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, path);
  await tab.waitForURL((url) => url.pathname === path.split('?')[0]);
}

async function signedIn(browser, host, user) {
  const page = await openApp(browser, host);
  await page.setViewportSize(VIEWPORT);
  await signInWithPin(page, user);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), { timeout: 20_000 });
  return page;
}

/** Types the owner's PIN into the approval window, which must open. */
async function approve(page, pin = OWNER.pin) {
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  await approval.getByLabel('PIN', { exact: true }).waitFor();
  await page.keyboard.type(pin);
  await approval.waitFor({ state: 'hidden' });
}

/** Approves when the window opens (the owner's recent approval may spare it), then waits for `done`. */
async function approveIfAsked(page, done) {
  const approval = page.getByRole('dialog', { name: 'Owner approval needed' });
  const asked = await Promise.race([approval.waitFor().then(() => true), done().then(() => false)]);
  if (asked) {
    await page.keyboard.type(OWNER.pin);
    await done();
  }
}

const shows = (locator, options) => () => locator.waitFor(options);

/** A submission row as the worker leaves it, for a document of the store. */
function submissionStep(storeId, { id, status, createdAt, docId = id }) {
  return {
    sql: `INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, created_at, updated_at) VALUES (?, ?, 'fbr', 'sale', ?, ?, ?, ?)`,
    params: [id, storeId, docId, status, createdAt, createdAt],
    expectChanges: 1,
  };
}

/** A sale of one tablet made before go-live (so the trigger leaves it unsent), then moved to `status`. */
function pastSaleSteps(storeId, { id, invoiceNo, createdAt, cashierId, deviceId, line, status }) {
  return [
    {
      sql: 'INSERT INTO sales (id, store_id, invoice_no, cashier_id, subtotal, total, device_id, created_at, updated_at) VALUES (?, ?, ?, ?, 1000, 1000, ?, ?, ?)',
      params: [id, storeId, invoiceNo, cashierId, deviceId, createdAt, createdAt],
      expectChanges: 1,
    },
    {
      sql:
        'INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, qty_base, pack_price, amount, line_total, unit_cost_base, created_at, updated_at) ' +
        'VALUES (?, ?, ?, 0, ?, ?, ?, 1, 1, 1000, 1000, 1000, 700, ?, ?)',
      params: [uuidV7(createdAt), storeId, id, line.productId, line.batchId, line.unitId, createdAt, createdAt],
      expectChanges: 1,
    },
    { sql: 'UPDATE fiscal_submissions SET status = ? WHERE id = ?', params: [status, `sale:${id}`], expectChanges: 1 },
  ];
}

const chip = (tab, status, text) => tab.locator(`[data-status="${status}"]`, { hasText: text });
const section = (tab, status) => tab.locator(`[data-section="${status}"]`);
const fiscalBanner = (tab) => tab.getByRole('alert').filter({ has: tab.getByRole('link', { name: 'Open Tax settings' }) });

describe('one main PC linked to the cloud', { skip }, () => {
  let cups;
  let cloud;
  let host;
  let browser;
  let made;
  let owner;
  let mainPcId;

  before(async () => {
    cups = await startCupsFixture({ queues: [QUEUE] });
    cloud = await startCloudStandIn();
    await cloud.call('setFiscalProfile', { stage: 'live', sandbox: false, needsKelvo: false, rulebookVersion: 1 });
    // The stage this test runs at is on disk from the start, as the relay's status: the worker
    // reads it again once the PC is linked, before its first send.
    const dirs = makeSandbox();
    writeFileSync(join(dirs.data, 'fiscal-status.json'), JSON.stringify({ stage: 'live', sandbox: false, needsKelvo: false, rulebookVersion: 1 }));
    host = await startHost({ ...cloud.hostOptions(), cupsServer: cups.socket, dirs });
    browser = await launchBrowser();
    const at = Date.now() - 60_000;
    made = await setUpStore(host, browser, {
      owner: OWNER,
      cashiers: [CASHIER],
      storeChanges: { address: '12 Mall Road, Lahore', phone: '042-35761234', fiscal_print_wait_s: 5 },
    });
    await made.page.close();
    owner = made.owner;
    [[mainPcId]] = await queryRows(host, "SELECT id FROM devices WHERE kind = 'main' AND deleted_at IS NULL");
    const sold = productSteps(
      made.storeId,
      { name: 'Tabex', strength: '500mg', units: [['Tablet', 1]], barcodes: [[CODE, 'Tablet']], batches: [{ batchNo: 'T1', expiry: expiryIn(12), packUnit: 'Tablet', mrp: 1_000, qty: 100 }] },
      at,
    );
    const diapers = productSteps(made.storeId, { name: 'Molfix Baby Diapers', strength: '', units: [['Pack', 1]] }, at + 100);
    const syrup = productSteps(made.storeId, { name: 'Zyrofen Syrup', strength: '', units: [['Bottle', 1]] }, at + 200);
    await runSteps(host, [
      ...sold.steps,
      ...diapers.steps,
      ...syrup.steps,
      { sql: "UPDATE products SET pct_code = '30049092' WHERE id = ?", params: [sold.id], expectChanges: 1 },
      { sql: 'UPDATE devices SET printer_name = ?, auto_print = 1 WHERE id = ?', params: [QUEUE, mainPcId], expectChanges: 1 },
      openShiftStep(made.storeId, owner.id, mainPcId, at + 900),
    ]);
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    host?.cleanup();
    await cloud?.close();
    await cups?.stop();
  });

  test('the owner switches reporting on, watches the queue, records and resends, fills a code and switches off', async () => {
    const tab = await signedIn(browser, host, owner);
    await goInApp(tab, '/app/settings/tax');
    await tab.getByRole('heading', { name: 'Tax reporting' }).waitFor();
    await tab.getByText('FBR reporting is off. Sales are not reported until you switch it on.').waitFor();
    await tab.getByText('Connected to FBR').waitFor();
    assert.equal(await tab.getByText('FBR status').count(), 0, 'only two cards while reporting is off');
    await saveScreenshot(tab, 'fiscal-tax-off');

    // On, with a new NTN and the go-live time as offered (this minute).
    await tab.getByLabel('Shop NTN').fill('7654321-0');
    await tab.getByRole('button', { name: 'Switch on FBR reporting' }).click();
    await approve(tab);
    await tab.getByText('FBR reporting is on').waitFor();
    await tab.getByText('FBR status').waitFor();
    await tab.getByText('Products missing a PCT code').waitFor();
    assert.deepEqual(await queryRows(host, 'SELECT ntn, fiscal_authority FROM store'), [['7654321-0', 'fbr']]);
    assert.deepEqual(
      await queryRows(host, "SELECT action FROM audit_log WHERE action IN ('store.details_updated', 'fiscal.enabled') ORDER BY created_at, rowid"),
      [['store.details_updated'], ['fiscal.enabled']],
      'the NTN is saved before reporting is switched on',
    );
    assert.deepEqual((await auditRows(host, 'fiscal.enabled'))[0].userId, owner.id);
    assert.equal((await host.invoke('cloud_status')).linked, true, 'switching on links the PC');

    // A sale waits for its number, which the relay gives and the receipt prints.
    await goInApp(tab, '/app/sell');
    const search = tab.getByRole('combobox', { name: 'Scan or search medicine' });
    await search.focus();
    await scan(tab, CODE);
    await tab.getByTestId('line-amount').getByText('Rs 10').waitFor();
    // The relay holds its answer until the wait has been seen: a quick one leaves it on screen too briefly to catch.
    await cloud.call('holdNextRelayAnswers', 1);
    await tab.keyboard.press('F9');
    await tab.getByText('Getting FBR number…').waitFor();
    await eventually(() => assert.equal(cloud.hanging(), 1));
    assert.equal(cloud.release(relayPath), 1);
    await tab.getByTestId('sale-banner').getByText(/completed · Rs 10$/).waitFor({ timeout: 30_000 });
    await cups.waitForJobs(QUEUE, 1);
    const [[firstSaleId]] = await queryRows(host, 'SELECT id FROM sales');
    const [[number]] = await queryRows(host, 'SELECT fiscal_invoice_no FROM fiscal_submissions WHERE doc_id = ?', [firstSaleId]);
    assert.match(number, /^FBR-\d{8}$/);
    assert.ok(cups.captured(QUEUE).includes(Buffer.from(number)), 'the relay\u2019s number is on the receipt');
    await goInApp(tab, '/app/settings/tax');
    await chip(tab, 'accepted', 'Accepted: 1').waitFor(POLL_WAIT);
    assert.equal(await tab.getByText('Last successful send: Never').count(), 0);

    // The relay refuses the next sale: the row shows with its message, the banner tells the owner.
    cloud.script(relayPath, { json: { result: { kind: 'rejected', code: '0046', message: 'Invalid buyer registration number' } } });
    await goInApp(tab, '/app/sell');
    await search.focus();
    await scan(tab, CODE);
    await tab.getByTestId('line-amount').getByText('Rs 10').waitFor();
    await tab.keyboard.press('F9');
    await cups.waitForJobs(QUEUE, 2);
    const [[rejectedSaleId]] = await queryRows(host, 'SELECT id FROM sales WHERE id <> ?', [firstSaleId]);
    await goInApp(tab, '/app/settings/tax');
    const rejected = section(tab, 'rejected');
    await rejected.getByText('Invalid buyer registration number').waitFor(POLL_WAIT);
    await rejected.getByText('KELVO is fixing this. Nothing to do.').waitFor();
    const banner = fiscalBanner(tab);
    await banner.getByText('KELVO is fixing 1 rejected submission(s). Nothing to do here.').waitFor(POLL_WAIT);
    await saveScreenshot(tab, 'fiscal-banner-rejected');
    await goInApp(tab, '/app/sell');
    await banner.getByRole('link', { name: 'Open Tax settings' }).click();
    await tab.waitForURL((url) => url.pathname === '/app/settings/tax');

    // Two rows that need checking: one recorded by hand, one sent again. Signed in afresh, so the
    // owner's last approval spares nothing and the PIN is asked.
    await tab.reload();
    await signInWithPin(tab, owner);
    await tab.waitForURL((url) => url.pathname.startsWith('/app/'));
    await goInApp(tab, '/app/settings/tax');
    const now = Date.now();
    const [[productId, unitId, batchId]] = await queryRows(
      host,
      "SELECT p.id, u.id, b.id FROM products p JOIN product_units u ON u.product_id = p.id JOIN batches b ON b.product_id = p.id WHERE p.name = 'Tabex'",
    );
    const line = { productId, unitId, batchId };
    const checkIds = [uuidV7(now - 2 * HOUR), uuidV7(now - HOUR)];
    await runSteps(host, [
      ...pastSaleSteps(made.storeId, { id: checkIds[0], invoiceNo: 'INV-CHECK-1', createdAt: now - 2 * HOUR, cashierId: owner.id, deviceId: mainPcId, line, status: 'needs_check' }),
      ...pastSaleSteps(made.storeId, { id: checkIds[1], invoiceNo: 'INV-CHECK-2', createdAt: now - HOUR, cashierId: owner.id, deviceId: mainPcId, line, status: 'needs_check' }),
    ]);
    const checking = section(tab, 'needs_check');
    const first = checking.locator(`[data-row="sale:${checkIds[0]}"]`);
    const second = checking.locator(`[data-row="sale:${checkIds[1]}"]`);
    await first.getByText('INV-CHECK-1').waitFor(POLL_WAIT);
    await first.waitFor(POLL_WAIT);
    await first.getByLabel('FBR invoice number').fill('   ');
    await first.getByRole('button', { name: 'FBR has it' }).click();
    assert.equal(await tab.getByRole('dialog', { name: 'Owner approval needed' }).count(), 0, 'spaces alone ask nothing');
    await first.getByLabel('FBR invoice number').fill(' FBR-HAND-77 ');
    await first.getByRole('button', { name: 'FBR has it' }).click();
    await approve(tab);
    await first.waitFor({ state: 'detached', timeout: 30_000 });
    assert.deepEqual(await queryRows(host, 'SELECT status, fiscal_invoice_no FROM fiscal_submissions WHERE doc_id = ?', [checkIds[0]]), [['accepted', 'FBR-HAND-77']]);
    assert.ok(
      (await auditRows(host, 'auth.owner_approval')).some((row) => row.details.approvedAction === 'fiscal.mark_accepted' && row.details.id === `sale:${checkIds[0]}`),
      'the owner approved the number',
    );
    await second.getByRole('button', { name: 'Send again' }).click();
    await approveIfAsked(tab, shows(second, { state: 'detached', timeout: 30_000 }));
    await eventually(async () => assert.deepEqual(await queryRows(host, 'SELECT status FROM fiscal_submissions WHERE doc_id = ?', [checkIds[1]]), [['accepted']]), POLL_WAIT);
    assert.equal((await cloud.call('relayDocuments', made.storeId)).filter((doc) => doc.docId === checkIds[1]).length, 1, 'sent again through the relay');

    // The receipt settings: 11 refused, 5 with the service fee saved.
    const wait = tab.getByLabel('Print wait (seconds)');
    await wait.fill('11');
    await tab.getByRole('button', { name: 'Save settings' }).click();
    await tab.getByText('Choose between 3 and 10 seconds').waitFor();
    await wait.fill('5');
    await tab.getByRole('checkbox', { name: 'Show the FBR service-fee line on receipts' }).check();
    await tab.getByRole('button', { name: 'Save settings' }).click();
    await approveIfAsked(tab, shows(tab.getByText('Settings saved')));
    assert.deepEqual(await queryRows(host, 'SELECT fiscal_print_wait_s, fiscal_service_fee FROM store'), [[5, 1]]);

    // One suggested PCT code filled; "Edit" opens the inventory searching the name.
    await tab.getByRole('button', { name: 'Use 96190020 for Molfix Baby Diapers' }).click();
    await approveIfAsked(tab, shows(tab.getByText('1 product filled.')));
    assert.deepEqual(await queryRows(host, "SELECT pct_code FROM products WHERE name = 'Molfix Baby Diapers'"), [['96190020']]);
    const plain = tab.locator('li').filter({ hasText: 'Zyrofen Syrup' });
    await plain.getByText('No suggestion. Open the product or the code guide.').waitFor();
    await plain.getByRole('link', { name: 'Edit' }).click();
    await tab.waitForURL((url) => url.pathname === '/app/inventory' && url.searchParams.get('q') === 'Zyrofen Syrup');
    await goInApp(tab, '/app/settings/tax');

    // A queued row a day and an hour old: the overdue banner and the card's alert. A return of the
    // rejected sale, which the worker holds back while that sale stands rejected.
    await runSteps(host, [
      {
        sql: `INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, depends_on_id, status, created_at, updated_at)
              VALUES ('return:old', ?, 'fbr', 'sale_return', 'old', ?, 'queued', ?, ?)`,
        params: [made.storeId, `sale:${rejectedSaleId}`, Date.now() - 25 * HOUR, Date.now() - 25 * HOUR],
        expectChanges: 1,
      },
    ]);
    const overdue = 'FBR reporting: a sale has waited more than 24 hours. KELVO is watching this; open Tax for the status.';
    await banner.getByText(overdue).waitFor(POLL_WAIT);
    await tab.locator('main').getByText(overdue).waitFor(POLL_WAIT);
    await saveScreenshot(tab, 'fiscal-tax-on');

    // Off: the PIN is asked even right after another approval; the cards and the banner go.
    await tab.getByRole('button', { name: 'Switch off reporting' }).click();
    await approve(tab);
    await tab.getByText('FBR reporting is off. Sales are not reported until you switch it on.').waitFor();
    await tab.getByText('FBR status').waitFor({ state: 'detached' });
    await banner.waitFor({ state: 'detached' });
    assert.deepEqual(await queryRows(host, 'SELECT fiscal_authority, fiscal_print_wait_s FROM store'), [[null, 5]]);
    assert.equal((await auditRows(host, 'fiscal.disabled')).length, 1);
    await tab.close();
  });

  test('a cashier sees no banner and no Tax tab, and is sent from its address to selling', async () => {
    await runSteps(host, [
      { sql: "UPDATE store SET fiscal_authority = 'fbr' WHERE store_id = ?", params: [made.storeId], expectChanges: 1 },
      submissionStep(made.storeId, { id: 'sale:rejected-2', status: 'rejected', createdAt: Date.now() }),
    ]);
    const tab = await signedIn(browser, host, made.cashiers[0]);
    await goInApp(tab, '/app/settings/tax').catch(() => {});
    await tab.waitForURL((url) => url.pathname === '/app/sell');
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    assert.equal(await fiscalBanner(tab).count(), 0);
    assert.equal(await tab.getByRole('link', { name: 'Tax' }).count(), 0);
    await tab.close();
  });
});

describe('a main PC in test mode with a counter', { skip }, () => {
  let cups;
  let browser;
  let shop;
  let storeId;
  let cashier;
  let ownerUser;

  before(async () => {
    cups = await startCupsFixture({ queues: [QUEUE] });
    browser = await launchBrowser();
    const at = Date.now() - 60_000;
    shop = await startLanHosts({
      browser,
      counters: ['Till 1'],
      store: {
        owner: OWNER,
        cashiers: [CASHIER],
        storeChanges: { fiscal_authority: 'fbr', fiscal_go_live_at: at - 86_400_000, fiscal_print_wait_s: 5, ntn: '7654321-0' },
      },
      // Both PCs print through the private scheduler.
      hostOptions: { cupsServer: cups.socket },
    });
    await shop.main.setUp.page.close();
    // Not linked to the cloud, the main PC refreshes no status: the file stays as written, and
    // fiscal_connection reads it at every call.
    writeFileSync(
      join(shop.main.host.dirs.data, 'fiscal-status.json'),
      JSON.stringify({ stage: 'sandbox', sandbox: true, needsKelvo: false, rulebookVersion: 1, softwareRegistrationNo: 'SRN-2026-0042' }),
    );
    storeId = shop.main.storeId;
    ownerUser = shop.main.setUp.owner;
    [cashier] = shop.main.setUp.cashiers;
    const [[counterId]] = await queryRows(shop.main.host, "SELECT id FROM devices WHERE name = 'Till 1' AND deleted_at IS NULL");
    const product = productSteps(
      storeId,
      { name: 'Tabex', strength: '500mg', units: [['Tablet', 1]], barcodes: [[CODE, 'Tablet']], batches: [{ batchNo: 'T2', expiry: expiryIn(12), packUnit: 'Tablet', mrp: 1_000, qty: 100 }] },
      at,
    );
    await runSteps(shop.main.host, [
      ...product.steps,
      { sql: 'UPDATE devices SET printer_name = ?, auto_print = 1 WHERE id = ?', params: [QUEUE, counterId], expectChanges: 1 },
      openShiftStep(storeId, cashier.id, counterId, at + 900),
      submissionStep(storeId, { id: 'sale:rejected-test', status: 'rejected', createdAt: at }),
      submissionStep(storeId, { id: 'sale:check-test', status: 'needs_check', createdAt: at + 1 }),
    ]);
  });

  after(async () => {
    await browser?.close();
    await shop?.close();
    await cups?.stop();
  });

  test('the main PC says test mode; the counter prints a test receipt with the registration number and cannot act on rows', async () => {
    const mainTab = await signedIn(browser, shop.main.host, ownerUser);
    await fiscalBanner(mainTab).getByText('FBR test mode: sales are NOT being reported to FBR yet. KELVO is testing this shop.').waitFor(POLL_WAIT);
    await saveScreenshot(mainTab, 'fiscal-banner-test-mode');
    await mainTab.close();

    const counterHost = shop.counters[0].host;
    const sell = await signedIn(browser, counterHost, cashier);
    await sell.waitForURL((url) => url.pathname === '/app/sell');
    await sell.getByRole('combobox', { name: 'Scan or search medicine' }).focus();
    await scan(sell, CODE);
    await sell.getByTestId('line-amount').getByText('Rs 10').waitFor();
    await sell.keyboard.press('F9');
    await sell.getByText('Getting FBR number…').waitFor();
    const [[saleId]] = await queryRows(shop.main.host, 'SELECT id FROM sales');
    await runSteps(shop.main.host, [
      {
        sql: "UPDATE fiscal_submissions SET status = 'accepted', fiscal_invoice_no = ?, qr_payload = ?, test_mode = 1, updated_at = ? WHERE doc_id = ?",
        params: ['FBR-TEST-9', 'QR-TEST-9', Date.now(), saleId],
        expectChanges: 1,
      },
    ]);
    await cups.waitForJobs(QUEUE, 1);
    const printed = cups.captured(QUEUE);
    assert.ok(printed.includes(Buffer.from('FBR TEST: not a tax invoice')), 'the receipt says it is a test');
    assert.ok(printed.includes(Buffer.from('Software reg. no: SRN-2026-0042')), 'the registration number is printed');
    assert.equal(await fiscalBanner(sell).count(), 0, 'a cashier sees no fiscal banner');
    await sell.close();

    // A counter signs in cashiers only, so no one opens its Tax tab; what the tab would show
    // comes from these two answers: the main PC's record (the "Testing with FBR" badge) and the
    // refusal of the row actions, shown as "This can only be done on the main PC.".
    const connection = await counterHost.invoke('fiscal_connection');
    assert.deepEqual([connection.stage, connection.sandbox, connection.softwareRegistrationNo], ['sandbox', true, 'SRN-2026-0042']);
    for (const [command, args] of [
      ['fiscal_resend', { id: 'sale:check-test', by: ownerUser.id }],
      ['fiscal_mark_accepted', { id: 'sale:check-test', number: 'FBR-1', by: ownerUser.id }],
    ]) {
      await assert.rejects(counterHost.invoke(command, args), (e) => e.code === 'MAIN_PC_ONLY', command);
    }
  });
});
