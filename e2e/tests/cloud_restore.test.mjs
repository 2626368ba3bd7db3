// The restore from the cloud end to end, through two real programs and the backend's stand-in
// over TLS: PC A, a set-up store with a sale, stock and a customer, linked and its outbox pushed
// to the cloud; PC B, a fresh installation with no owner, restores A's store from the cloud. B
// then holds every synced row as A holds it, the same stock balances and document numbering, the
// link and the restore's audit entry; A, whose link B took over, is told so at its next push.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { productSteps } from '../support/sell_fixture.mjs';
import { eventually } from '../support/settled.mjs';
import { auditRows, queryRows, runSteps, setUpStore, uuidV7 } from '../support/store.mjs';

const cleanups = [];
after(async () => {
  for (const done of cleanups.reverse()) await done();
});

async function startPc(cloud) {
  const host = await startHost(cloud.hostOptions());
  cleanups.push(async () => {
    await host.stop();
    host.cleanup();
  });
  return host;
}

/** A product with a batch of 10 packs in stock, a customer, and a sale of 2 to that customer, written as the page writes them. */
async function sellToACustomer(host, storeId, cashierId) {
  const now = Date.now();
  const year = new Date(now).getFullYear();
  const [customer, sale, line] = [30, 31, 32].map((i) => uuidV7(now + i));
  const at = [now, now];
  const stock = productSteps(
    storeId,
    {
      name: 'Panadol',
      strength: '500mg',
      units: [['tablet', 1]],
      batches: [{ batchNo: 'B-1', expiry: now + 365 * 86_400_000, packUnit: 'tablet', mrp: 1500, qty: 10 }],
    },
    now,
  );
  const [product, [unit], [batch]] = [stock.id, stock.unitIds, stock.batchIds];
  await runSteps(host, [
    ...stock.steps,
    { sql: 'INSERT INTO customers (id, store_id, name, phone, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)', params: [customer, storeId, 'Ayesha Khan', '03001234567', ...at] },
    { sql: 'INSERT INTO sequences (name, year, next_value) VALUES (?, ?, 1) ON CONFLICT(name, year) DO NOTHING', params: ['invoice:INV', year] },
    { sql: 'UPDATE sequences SET next_value = next_value + 1 WHERE name = ? AND year = ?', params: ['invoice:INV', year], expectChanges: 1 },
    {
      sql:
        'INSERT INTO sales (id, store_id, invoice_no, customer_id, cashier_id, subtotal, total, created_at, updated_at) ' +
        "VALUES (?, ?, (SELECT 'INV-' || year || '-' || printf('%06d', next_value - 1) FROM sequences WHERE name = 'invoice:INV' AND year = ?), ?, ?, 3000, 3000, ?, ?)",
      params: [sale, storeId, year, customer, cashierId, ...at],
    },
    {
      sql:
        'INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, qty_base, pack_price, amount, line_total, unit_cost_base, created_at, updated_at) ' +
        'VALUES (?, ?, ?, 1, ?, ?, ?, 2, 2, 1500, 3000, 3000, 1200, ?, ?)',
      params: [line, storeId, sale, product, batch, unit, ...at],
    },
    {
      sql: "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, ref_type, ref_id, created_at) VALUES (?, ?, ?, ?, -2, 'sale', 'sale', ?, ?)",
      params: [uuidV7(now + 33), storeId, batch, product, sale, now],
    },
  ]);
}

const tableRows = (host, table) => queryRows(host, `SELECT * FROM "${table}" ORDER BY id`);

test("a fresh PC restores another PC's store from the cloud and is linked", async () => {
  const cloud = await startCloudStandIn();
  cleanups.push(() => cloud.close());
  const browser = await launchBrowser();
  cleanups.push(() => browser.close());

  const a = await startPc(cloud);
  const { storeId, owner, page } = await setUpStore(a, browser);
  await page.close();
  await sellToACustomer(a, storeId, owner.id);

  // A linked, and everything it wrote pushed to the cloud's copy.
  assert.equal((await a.invoke('cloud_link')).linked, true);
  await eventually(async () => {
    const status = await a.invoke('cloud_status');
    assert.deepEqual([status.pending, status.parked, status.state], [0, 0, 'ok'], JSON.stringify(status));
  });
  // What the cloud holds: one row per outbox row id, by table.
  const counts = Object.fromEntries(await queryRows(a, 'SELECT table_name, COUNT(DISTINCT row_id) FROM outbox GROUP BY table_name'));
  assert.ok(counts.sales === 1 && counts.customers === 1 && counts.stock_movements === 2, JSON.stringify(counts));

  // B: a new installation, its first-run store id chosen, no owner yet. Its enrolment is
  // answered, as a fresh PC's would be, with a login for the store it is bringing back.
  const b = await startPc(cloud);
  assert.equal((await b.invoke('startup')).status, 'noStore');
  await runSteps(b, [{ sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [uuidV7()], expectChanges: 1 }]);
  assert.equal((await b.invoke('startup')).status, 'ready');
  await cloud.call('scriptEnrolmentStore', storeId);

  const report = await b.invoke('cloud_restore', { approvedBy: null, requestedBy: null });
  assert.deepEqual(Object.keys(report), ['tables', 'rows', 'foreignKeyIssues', 'auditWritten']);
  assert.deepEqual(report, {
    tables: Object.keys(counts).length,
    rows: Object.values(counts).reduce((sum, n) => sum + n, 0),
    foreignKeyIssues: 0,
    auditWritten: true,
  });

  for (const table of Object.keys(counts)) {
    assert.deepEqual(await tableRows(b, table), await tableRows(a, table), table);
  }
  for (const table of ['batch_balances', 'sequences']) {
    assert.deepEqual(await queryRows(b, `SELECT * FROM ${table} ORDER BY 1, 2`), await queryRows(a, `SELECT * FROM ${table} ORDER BY 1, 2`), table);
  }
  assert.deepEqual(await queryRows(b, "SELECT value FROM app_meta WHERE key = 'store_id'"), [[storeId]]);
  assert.deepEqual(await queryRows(b, 'SELECT count(*) FROM outbox'), [[0]]);
  assert.deepEqual(await queryRows(b, 'SELECT pending, parked FROM outbox_counts'), [[0, 0]]);
  const [restored] = await auditRows(b, 'backup.restored');
  assert.equal(restored.userId, null);
  assert.equal(restored.details.source, 'cloud');
  assert.equal((await auditRows(b, 'backup.linked')).length, 1);
  assert.equal((await b.invoke('startup')).storeId, storeId);

  // B's enrolment took the store's link: A's next push is refused and A says so.
  await runSteps(a, [
    { sql: 'UPDATE customers SET phone = ?, updated_at = ? WHERE store_id = ?', params: ['03007654321', Date.now(), storeId], expectChanges: 1 },
  ]);
  assert.equal(await a.invoke('cloud_sync_now'), null);
  const refused = await eventually(async () => {
    const status = await a.invoke('cloud_status');
    assert.equal(status.lastError, 'DEVICE_INACTIVE', JSON.stringify(status));
    return status;
  });
  assert.equal(refused.state, 'attention');
});
