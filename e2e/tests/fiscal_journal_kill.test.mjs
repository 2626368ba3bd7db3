// A crash between the fiscal journal and the database, through the real program linked to the
// hosted backend's stand-in: the first run sends a sale, the relay accepts it, and the program
// dies right after the answer's journal line (the test build's exitAfterJournalLine setting),
// before the database records it. Restarted on the same folders, the program records the answer
// from the journal: the sale is accepted under the relay's number and is never sent again. In a
// batch of two sales the first answer's line is written before the second sale goes, so the
// crash after it costs no second sending of either.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { startHost } from '../host-launcher.mjs';
import { launchBrowser } from '../browser.mjs';
import { startCloudStandIn } from '../support/cloud_stand_in.mjs';
import { productSteps } from '../support/sell_fixture.mjs';
import { eventually } from '../support/settled.mjs';
import { queryRows, runSteps, setUpStore, uuidV7 } from '../support/store.mjs';

// The status the test build ends with when it stops after a journal line.
const EXIT_AFTER_JOURNAL_LINE = 86;

const cleanups = [];
after(async () => {
  for (const done of cleanups.reverse()) await done();
});

/** A product with stock and a cash sale of one tablet of it, as the page writes them: the sale's id and the steps. */
function saleSteps(storeId, cashierId, invoiceNo, now = Date.now()) {
  const [sale, line] = [30, 31].map((i) => uuidV7(now + i));
  const at = [now, now];
  const stock = productSteps(
    storeId,
    {
      name: 'Panadol',
      strength: '500mg',
      units: [['tablet', 1]],
      batches: [{ batchNo: `B-${invoiceNo}`, expiry: now + 365 * 86_400_000, packUnit: 'tablet', mrp: 1500, qty: 10 }],
    },
    now,
  );
  const [product, [unit], [batch]] = [stock.id, stock.unitIds, stock.batchIds];
  const steps = [
    ...stock.steps,
    {
      sql: 'INSERT INTO sales (id, store_id, invoice_no, cashier_id, subtotal, total, created_at, updated_at) VALUES (?, ?, ?, ?, 1500, 1500, ?, ?)',
      params: [sale, storeId, invoiceNo, cashierId, ...at],
      expectChanges: 1,
    },
    {
      sql:
        'INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, qty_base, pack_price, amount, line_total, unit_cost_base, created_at, updated_at) ' +
        'VALUES (?, ?, ?, 1, ?, ?, ?, 1, 1, 1500, 1500, 1500, 1200, ?, ?)',
      params: [line, storeId, sale, product, batch, unit, ...at],
    },
    {
      sql: "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, ref_type, ref_id, created_at) VALUES (?, ?, ?, ?, -1, 'sale', 'sale', ?, ?)",
      params: [uuidV7(now + 32), storeId, batch, product, sale, now],
    },
  ];
  return { sale, steps };
}

/** One sale written in one plan; its id. */
async function sellOne(host, storeId, cashierId, invoiceNo) {
  const { sale, steps } = saleSteps(storeId, cashierId, invoiceNo);
  await runSteps(host, steps);
  return sale;
}

/**
 * A linked PC whose store reports since yesterday, started to stop right after its first
 * answer's journal line; the cloud it is linked to, and the options a restart on its folders takes.
 */
async function reportingPcThatStopsAfterAJournalLine() {
  const cloud = await startCloudStandIn();
  cleanups.push(() => cloud.close());
  const options = cloud.hostOptions();

  const first = await startHost({ ...options, settings: { ...options.settings, fiscal: { exitAfterJournalLine: true } } });
  cleanups.push(async () => {
    await first.stop();
    first.cleanup();
  });
  const browser = await launchBrowser();
  const { storeId, owner, page } = await setUpStore(first, browser, {
    storeChanges: { fiscal_authority: 'fbr', fiscal_go_live_at: Date.now() - 86_400_000 },
  });
  await page.close();
  await browser.close();
  assert.equal((await first.invoke('cloud_link')).linked, true);
  return { cloud, options, first, storeId, owner };
}

function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

test('an answer journalled before a crash is recorded at the next start and never sent again', async () => {
  const { cloud, options, first, storeId, owner } = await reportingPcThatStopsAfterAJournalLine();

  const saleId = await sellOne(first, storeId, owner.id, 'INV-2026-000001');
  assert.deepEqual(await within(first.exited, 30_000, 'the send'), { code: EXIT_AFTER_JOURNAL_LINE, signal: null });

  const sent = await cloud.call('relayDocuments', storeId);
  assert.equal(sent.length, 1);
  const [{ docId, fbrInvoiceNo, times }] = sent;
  assert.deepEqual([docId, times], [saleId, 1]);
  const journal = readFileSync(join(first.dirs.data, 'fiscal-journal.jsonl'), 'utf8').split('\n').filter(Boolean);
  assert.deepEqual(
    journal.map((line) => JSON.parse(line)).map(({ status, submissionId, fiscalInvoiceNo }) => [status, submissionId, fiscalInvoiceNo]),
    [['accepted', `sale:${saleId}`, fbrInvoiceNo]],
  );

  // The same PC again: same data, state and machine facts, no stop this time.
  const second = await startHost({ ...options, dirs: first.dirs });
  cleanups.push(() => second.stop());
  assert.equal((await second.invoke('startup')).status, 'ready');
  assert.deepEqual(await queryRows(second, 'SELECT id, status, fiscal_invoice_no, attempts FROM fiscal_submissions'), [
    [`sale:${saleId}`, 'accepted', fbrInvoiceNo, 1],
  ]);
  assert.deepEqual(await queryRows(second, 'SELECT fbr_status, fbr_invoice_no FROM sales WHERE id = ?', [saleId]), [['accepted', fbrInvoiceNo]]);

  // The worker runs on this start (a new sale goes), and the first sale is not among what it sends.
  const nextSale = await sellOne(second, storeId, owner.id, 'INV-2026-000002');
  await eventually(async () => {
    assert.deepEqual(await queryRows(second, 'SELECT status FROM fiscal_submissions WHERE doc_id = ?', [nextSale]), [['accepted']]);
  });
  assert.deepEqual(
    (await cloud.call('relayDocuments', storeId)).map((d) => [d.docId, d.times]),
    [
      [saleId, 1],
      [nextSale, 1],
    ],
  );
});

test('a batch journals each answer before the next sale goes: a crash after the first answer sends neither twice', async () => {
  const { cloud, options, first, storeId, owner } = await reportingPcThatStopsAfterAJournalLine();

  // Both sales in one plan, so that one pick takes them into one batch, a millisecond apart.
  const at = Date.now();
  const sales = ['INV-2026-000001', 'INV-2026-000002'].map((invoiceNo, i) => saleSteps(storeId, owner.id, invoiceNo, at + i));
  await runSteps(first, sales.flatMap((s) => s.steps));
  const [firstSale, secondSale] = sales.map((s) => s.sale);
  assert.deepEqual(await within(first.exited, 30_000, 'the send'), { code: EXIT_AFTER_JOURNAL_LINE, signal: null });
  const firstRun = await cloud.call('relayDocuments', storeId);
  assert.deepEqual(
    firstRun.map((d) => [d.docId, d.times]),
    [[firstSale, 1]],
    'the second sale had not gone when the first answer was journalled',
  );

  const second = await startHost({ ...options, dirs: first.dirs });
  cleanups.push(() => second.stop());
  assert.equal((await second.invoke('startup')).status, 'ready');
  await eventually(async () => {
    assert.deepEqual(await queryRows(second, 'SELECT doc_id, status FROM fiscal_submissions ORDER BY created_at, id'), [
      [firstSale, 'accepted'],
      [secondSale, 'accepted'],
    ]);
  });
  assert.deepEqual(
    (await queryRows(second, 'SELECT fiscal_invoice_no FROM fiscal_submissions WHERE doc_id = ?', [firstSale]))[0],
    [firstRun[0].fbrInvoiceNo],
  );
  assert.deepEqual(
    (await cloud.call('relayDocuments', storeId)).map((d) => [d.docId, d.times]),
    [
      [firstSale, 1],
      [secondSale, 1],
    ],
  );
});
