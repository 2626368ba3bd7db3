// One transfer between two branches through the screens, each branch a program of its own linked
// to the hosted backend's stand-in over real TLS. The owner of branch A sends two medicines to
// branch B and prints the note (a hostile medicine name comes out escaped); B receives it, one
// line matched by its barcode and one as a new product, one tablet short, and A then sees the
// transfer received short. A second transfer is received while the hub drops every call: it is
// booked here and left finishing until "Retry now" reaches the cloud again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { pushPath } from '../support/cloud_push_model.mjs';
import { transfersPath } from '../support/cloud_transfer_model.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { expiryIn, productSteps } from '../support/sell_fixture.mjs';
import { queryRows, runSteps, setUpStore, signInWithPin } from '../support/store.mjs';

const WAIT = { timeout: 30_000 };
const HOSTILE = 'Brufen <img src=x onerror=alert(1)>';
const SHARED_BARCODE = '8964000123456';
// Rs 5 a tablet, in the ten-thousandths of a paisa batches keep their cost in.
const COST_PER_TABLET = 5_000_000;

let cloud;
let browser;
const branches = {};

/** A branch: its program linked to the cloud, a finished store whose owner may transfer. */
async function startBranch(name) {
  const host = await startHost(cloud.hostOptions());
  const made = await setUpStore(host, browser);
  await runSteps(host, [{ sql: 'UPDATE users SET can_transfers = 1 WHERE id = ?', params: [made.owner.id], expectChanges: 1 }]);
  assert.equal((await host.invoke('cloud_link')).linked, true);
  await cloud.call('setStoreName', made.storeId, name);
  return { host, ...made };
}

/** Tablets only, `qty` of them in one batch at Rs 5 each; answers the product's id. */
async function stock(host, storeId, { name, strength, barcode = null, qty, batchNo }) {
  const product = productSteps(
    storeId,
    {
      name,
      strength,
      units: [['Tablet', 1]],
      barcodes: barcode === null ? [] : [[barcode, 'Tablet']],
      batches: qty > 0 ? [{ batchNo, expiry: expiryIn(12), packUnit: 'Tablet', mrp: 1_000, qty }] : [],
    },
    Date.now() - 60_000,
  );
  await runSteps(host, [
    ...product.steps,
    { sql: 'UPDATE batches SET unit_cost_base = ? WHERE product_id = ?', params: [COST_PER_TABLET, product.id] },
  ]);
  return product.id;
}

/** Signs the owner in and opens the transfers screen from the sidebar. */
async function openTransfers(branch) {
  const { page, owner } = branch;
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app/'), WAIT);
  await page.getByRole('link', { name: /^Transfers/ }).click();
  await page.getByRole('heading', { name: 'Transfers', exact: true }).waitFor(WAIT);
}

/** Records the HTML of each printout instead of opening the print dialog; runs in the page. */
function recordPrintedHtml() {
  window.__printedHtml = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node instanceof HTMLIFrameElement) {
          setTimeout(() => {
            node.contentWindow.print = () => window.__printedHtml.push(node.contentDocument.documentElement.outerHTML);
          }, 0);
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

const outgoingRow = (page, number) => page.locator('tr', { hasText: number });
const incomingRow = outgoingRow;

/** In the open new-transfer dialog: finds a medicine by `search` and picks the result `name`. */
async function pickMedicine(dialog, search, name) {
  await dialog.getByPlaceholder('Search by name, salt or barcode').fill(search);
  await dialog.getByRole('button', { name }).click();
}

/** Sends `lines` ([search, name, tablets]) to B from A's open screen; answers the transfer number. */
async function sendFromA(lines) {
  const { page } = branches.a;
  await page.getByRole('button', { name: 'New transfer' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('To branch').selectOption(branches.b.storeId);
  for (const [search, name, qty] of lines) {
    await pickMedicine(dialog, search, name);
    await dialog.getByPlaceholder('Quantity').fill(String(qty));
    await dialog.getByText('Batches, earliest expiry first').waitFor(WAIT);
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await dialog.getByPlaceholder('Search by name, salt or barcode').waitFor(WAIT);
  }
  return dialog;
}

/** Confirms the send of the open dialog; answers the number the toast names. */
async function confirmSend(page) {
  await page.getByRole('dialog', { name: 'Send to Gulberg?' }).getByRole('button', { name: 'Send now' }).click();
  const toast = page.getByText(/^TRF-\d{4}-\d+ sent\. The stock is in transit$/);
  await toast.waitFor(WAIT);
  return (await toast.textContent()).split(' ')[0];
}

before(async () => {
  cloud = await startCloudStandIn();
  browser = await launchBrowser();
  branches.a = await startBranch('Model Town');
  branches.b = await startBranch('Gulberg');
  await stock(branches.a.host, branches.a.storeId, { name: 'Panadol', strength: '500 mg', barcode: SHARED_BARCODE, qty: 100, batchNo: 'PN-1' });
  await stock(branches.a.host, branches.a.storeId, { name: HOSTILE, strength: '400 mg', qty: 50, batchNo: 'BR-1' });
  // B knows the first medicine by another name, under the same barcode, and has none in stock.
  await stock(branches.b.host, branches.b.storeId, { name: 'Paracetamol', strength: '500 mg', barcode: SHARED_BARCODE, qty: 0 });
});

after(async () => {
  await browser?.close();
  for (const b of Object.values(branches)) {
    await b.host.stop();
    b.host.cleanup();
  }
  await cloud?.close();
});

test('A sends two medicines, B receives them one tablet short, A sees the transit loss', async () => {
  const a = branches.a;
  const b = branches.b;
  await openTransfers(a);
  await a.page.evaluate(recordPrintedHtml);

  const dialog = await sendFromA([['Panadol', /^Panadol 500 mg/, 20]]);
  // The same medicine again: the preview counts what the transfer already holds.
  await pickMedicine(dialog, 'Panadol', /^Panadol 500 mg/);
  await dialog.getByPlaceholder('Quantity').fill('5');
  await dialog.getByText(/^Includes 20 .* already on this transfer\.$/).waitFor(WAIT);
  await dialog.getByRole('button', { name: 'Change' }).click();
  await pickMedicine(dialog, 'Brufen', /^Brufen/);
  await dialog.getByPlaceholder('Quantity').fill('10');
  await dialog.getByText('Batches, earliest expiry first').waitFor(WAIT);
  await dialog.getByRole('button', { name: 'Add', exact: true }).click();
  await dialog.getByPlaceholder('Search by name, salt or barcode').waitFor(WAIT);
  await saveScreenshot(a.page, 'transfers-new-dialog');
  await dialog.getByRole('button', { name: 'Send', exact: true }).click();
  const number = await confirmSend(a.page);

  const row = outgoingRow(a.page, number);
  await row.getByText('In transit').waitFor(WAIT);
  await a.page.getByText(/^In transit: Rs/).waitFor(WAIT);
  assert.deepEqual(await queryRows(a.host, "SELECT SUM(qty_on_hand) FROM batch_balances"), [[120]]);

  await row.getByRole('button', { name: 'Print note' }).click();
  const html = await a.page.waitForFunction(() => window.__printedHtml[0]).then((h) => h.jsonValue());
  assert.match(html, /Stock transfer note/);
  assert.ok(html.includes('Brufen &lt;img src=x onerror=alert(1)&gt;'), 'the hostile name is escaped');
  assert.ok(!html.includes('<img'), 'no markup of the name reaches the note');
  const notePage = await browser.context.newPage();
  await notePage.setContent(html);
  await saveScreenshot(notePage, 'transfers-note', { fullPage: true });
  await notePage.close();
  await saveScreenshot(a.page, 'transfers-outgoing');

  // B: the badge, then the receive dialog.
  await openTransfers(b);
  await b.page.getByTitle('1 incoming transfer').waitFor(WAIT);
  await b.page.getByRole('tab', { name: /Incoming/ }).click();
  const incoming = incomingRow(b.page, number);
  await incoming.getByText('On its way').waitFor(WAIT);
  await incoming.getByRole('button', { name: 'Receive' }).click();
  const receive = b.page.getByRole('dialog', { name: `Receive ${number}` });
  const panadol = receive.locator('li', { hasText: 'Panadol 500 mg' });
  const brufen = receive.locator('li', { hasText: 'Brufen' });
  await panadol.getByText('Same barcode').waitFor(WAIT);
  await brufen.getByText('New product').first().waitFor(WAIT);
  assert.equal(await panadol.getByLabel('Received').inputValue(), '20');
  await panadol.getByLabel('Received').fill('19');
  await saveScreenshot(b.page, 'transfers-receive-dialog');
  await receive.getByRole('button', { name: 'Receive stock' }).click();
  const loss = b.page.getByRole('dialog', { name: `Receive ${number} with a transit loss?` });
  await loss.getByText(/^Only Rs .* of the Rs .* sent is being received\. Rs .* is booked as transit loss/).waitFor(WAIT);
  await loss.getByRole('button', { name: 'Receive stock' }).click();
  await b.page.getByText(`${number} received. The stock is in`, { exact: true }).waitFor(WAIT);
  await incoming.getByText(/^Received · Rs .* short$/).waitFor(WAIT);
  await saveScreenshot(b.page, 'transfers-incoming');

  // The stock is in B: 19 on the matched product, 10 on the new one.
  const held = await queryRows(
    b.host,
    'SELECT p.name, SUM(bb.qty_on_hand) FROM batch_balances bb JOIN batches ba ON ba.id = bb.batch_id JOIN products p ON p.id = ba.product_id GROUP BY p.name ORDER BY p.name',
  );
  assert.deepEqual(held, [[HOSTILE, 10], ['Paracetamol', 19]]);

  // A learns of the receipt at its next sync.
  await a.host.invoke('cloud_sync_now');
  await row.getByText(/^Received · Rs .* short$/).waitFor(WAIT);
});

test('a receipt booked while the hub drops calls finishes online after "Retry now"', async () => {
  const a = branches.a;
  const b = branches.b;
  await a.page.getByRole('tab', { name: /Outgoing/ }).click();
  const dialog = await sendFromA([['Panadol', /^Panadol 500 mg/, 10]]);
  await dialog.getByRole('button', { name: 'Send', exact: true }).click();
  const number = await confirmSend(a.page);
  await outgoingRow(a.page, number).getByText('In transit').waitFor(WAIT);

  const incoming = incomingRow(b.page, number);
  await incoming.getByText('On its way').waitFor(WAIT);
  await incoming.getByRole('button', { name: 'Receive' }).click();
  const receive = b.page.getByRole('dialog', { name: `Receive ${number}` });
  await receive.locator('li', { hasText: 'Panadol 500 mg' }).getByText('Same barcode').waitFor(WAIT);
  // Claimed: from now on the hub drops every call.
  cloud.script(transfersPath, { drop: true, times: 1000 });
  try {
    await receive.getByRole('button', { name: 'Receive stock' }).click();
    await b.page
      .getByText(`${number} received. The stock is in. It finishes with the cloud when this PC is back online.`, { exact: true })
      .waitFor(WAIT);
    await incoming.getByText('Received · finishing online').waitFor(WAIT);
    await b.page.getByText('The stock is already in this branch. The cloud is told as soon as this PC is back online.', { exact: false }).waitFor(WAIT);
    await saveScreenshot(b.page, 'transfers-incoming-finishing');
  } finally {
    cloud.reset();
  }
  await incoming.getByRole('button', { name: 'Retry now' }).click();
  await b.page.getByText('Confirmed with the cloud', { exact: true }).waitFor(WAIT);
  await incoming.getByText('Received', { exact: true }).waitFor(WAIT);
  const hub = await cloud.call('hubTransfers');
  assert.equal(hub.find((t) => t.transferNo === number)?.status, 'received');
});

test('A cancels a transfer never offered here alone, one offered through the cloud, and none once B has started receiving it', async () => {
  const a = branches.a;
  const b = branches.b;
  const brufenHeld = async () =>
    (await queryRows(a.host, 'SELECT SUM(bb.qty_on_hand) FROM batch_balances bb JOIN batches ba ON ba.id = bb.batch_id JOIN products p ON p.id = ba.product_id WHERE p.name = ?', [HOSTILE]))[0][0];
  const sendBrufen = async () => {
    const dialog = await sendFromA([['Brufen', /^Brufen/, 5]]);
    await dialog.getByRole('button', { name: 'Send', exact: true }).click();
    const number = await confirmSend(a.page);
    await outgoingRow(a.page, number).getByText('In transit').waitFor(WAIT);
    return number;
  };
  await a.page.getByRole('tab', { name: /Outgoing/ }).click();
  const before = await brufenHeld();

  // Never offered: while the upload of this PC's changes fails, the transfer sync waits behind
  // it, so the transfer is cancelled here alone, without asking the cloud.
  cloud.reset();
  cloud.script(pushPath, { drop: true, times: 1000 });
  let local;
  try {
    const dialog = await sendFromA([['Brufen', /^Brufen/, 5]]);
    await dialog.getByRole('button', { name: 'Send', exact: true }).click();
    local = await confirmSend(a.page);
    await cloud.waitForRequests(1, { path: pushPath });
    assert.deepEqual(await queryRows(a.host, 'SELECT cloud_status, register_attempted_at FROM stock_transfers WHERE transfer_no = ?', [local]), [['local', null]]);
    const localRow = outgoingRow(a.page, local);
    await localRow.getByText('Sent, waiting').waitFor(WAIT);
    await localRow.getByRole('button', { name: 'Cancel transfer' }).click();
    const confirmLocal = a.page.getByRole('dialog', { name: `Cancel ${local}?` });
    await confirmLocal.getByText('The stock goes back into this branch’s batches and Gulberg will no longer see this transfer.', { exact: true }).waitFor(WAIT);
    await confirmLocal.getByRole('button', { name: 'Cancel transfer' }).click();
    await a.page.getByText('Transfer cancelled. The stock is back in this branch', { exact: true }).waitFor(WAIT);
    await localRow.getByText('Cancelled', { exact: true }).waitFor(WAIT);
  } finally {
    cloud.reset();
  }
  assert.equal(await brufenHeld(), before);
  assert.equal(cloud.requests().filter((r) => r.path === transfersPath && JSON.parse(r.body).op === 'cancel').length, 0);
  assert.equal((await cloud.call('hubTransfers')).some((t) => t.transferNo === local), false);

  // Registered with the cloud: the cancel asks the cloud first, then the stock comes back.
  const offered = await sendBrufen();
  assert.equal(await brufenHeld(), before - 5);
  const row = outgoingRow(a.page, offered);
  await row.getByRole('button', { name: 'Cancel transfer' }).click();
  const confirm = a.page.getByRole('dialog', { name: `Cancel ${offered}?` });
  await confirm.getByText(/^The cloud is asked first, so this needs an internet connection: if Gulberg has already started receiving it/).waitFor(WAIT);
  await saveScreenshot(a.page, 'transfers-cancel-confirm');
  await confirm.getByRole('button', { name: 'Cancel transfer' }).click();
  await a.page.getByText('Transfer cancelled. The stock is back in this branch', { exact: true }).waitFor(WAIT);
  await row.getByText('Cancelled', { exact: true }).waitFor(WAIT);
  assert.equal(await brufenHeld(), before);
  const hub = await cloud.call('hubTransfers');
  assert.equal(hub.find((t) => t.transferNo === offered)?.status, 'cancelled');

  // B claims the next one by opening it; A's cancel is refused and the stock stays out.
  const claimed = await sendBrufen();
  const incoming = incomingRow(b.page, claimed);
  await incoming.getByText('On its way').waitFor(WAIT);
  await incoming.getByRole('button', { name: 'Receive' }).click();
  const receive = b.page.getByRole('dialog', { name: `Receive ${claimed}` });
  await receive.getByRole('button', { name: 'Receive stock' }).waitFor(WAIT);
  await receive.getByRole('button', { name: 'Cancel' }).click();
  await incoming.getByText('Claimed, continue').waitFor(WAIT);

  const claimedRow = outgoingRow(a.page, claimed);
  await claimedRow.getByRole('button', { name: 'Cancel transfer' }).click();
  const refused = a.page.getByRole('dialog', { name: `Cancel ${claimed}?` });
  await refused.getByRole('button', { name: 'Cancel transfer' }).click();
  await refused
    .getByRole('alert')
    .getByText('The other branch has already started receiving this transfer, so it can no longer be cancelled.', { exact: true })
    .waitFor(WAIT);
  await refused.getByRole('button', { name: 'Cancel', exact: true }).click();
  assert.equal(await brufenHeld(), before - 5);
  // A's next sync learns it is being received: the button gives way to the reason.
  await a.host.invoke('cloud_sync_now');
  await claimedRow.getByText('Being received, can’t cancel', { exact: true }).waitFor(WAIT);
  await saveScreenshot(a.page, 'transfers-outgoing-cancels');
});
