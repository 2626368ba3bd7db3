// The year-long bench store at a tiny size, made into a kept folder and opened again from it by
// a new program: a sound database whose batch balances equal their movements (and never went
// below zero), the rows the manifest says were written, and a cash book whose last count agrees
// with the money that moved through the drawer.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startHost } from '../../../../../e2e/host-launcher.mjs';
import { countDisagreeingBatches, runQuickCheck } from '../../boot';
import { nativeCommands } from '../../data';
import { attachPage, rowsOf, testClock, testContext, type AttachedPage, type TestContext } from '../frame_host';
import type { BenchStoreOptions } from './bench_store_options';
import { ensureYearStore, readYearManifest, yearStoreSandbox, type YearStoreManifest } from './year_store';

const TINY: BenchStoreOptions = {
  version: 1,
  seed: 11,
  now: Date.UTC(2025, 11, 31, 19, 0, 0),
  sizes: {
    products: 30,
    batches: 60,
    movements: 900,
    sales: 400,
    customers: { customers: 12, ledger: 40 },
    documents: { saleReturns: 16, supplierPayments: 12, expenses: 20, missedSales: 9, supplierReturns: 6 },
  },
};

describe('year-long bench store, tiny', () => {
  const root = mkdtempSync(join(tmpdir(), 'qiv-year-store-'));
  const dir = join(root, 'store');
  let manifest: YearStoreManifest;
  let host: Awaited<ReturnType<typeof startHost>>;
  let page: AttachedPage;
  let ctx: TestContext;

  beforeAll(async () => {
    manifest = (await ensureYearStore(TINY, { dir, log: () => {} })).manifest;
    host = await startHost({ dirs: yearStoreSandbox(dir) });
    page = attachPage(host);
    const started = await nativeCommands.startup();
    expect(started).toMatchObject({ status: 'ready', storeId: manifest.storeId });
    ctx = testContext(manifest.storeId, { clock: testClock(TINY.now) });
  }, 300_000);

  afterAll(async () => {
    page?.detach();
    await host?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  it('opens sound from its folder, every batch balance equal to its movements', async () => {
    expect(await runQuickCheck(ctx)).toBe('ok');
    expect(await countDisagreeingBatches(ctx)).toBe(0);
    // Nor does any batch go below zero at any moment of its history, taken in time order.
    const [[belowZero]] = await rowsOf(
      ctx,
      `SELECT count(*) FROM (SELECT sum(qty_base) OVER (PARTITION BY batch_id ORDER BY created_at, rowid) AS running FROM stock_movements) WHERE running < 0`,
    );
    expect(belowZero).toBe(0);
    expect(readYearManifest(dir)).toEqual(manifest);
    expect(manifest).toMatchObject({ seed: 11, zone: 'Asia/Karachi', range: { to: TINY.now } });
    expect(manifest.sizeBytes).toBeGreaterThan(0);
  });

  it('holds exactly the rows its manifest lists, the documents at the sizes asked for', async () => {
    const tables = Object.keys(manifest.counts);
    const [counts] = await rowsOf(ctx, `SELECT ${tables.map((t) => `(SELECT count(*) FROM "${t}")`).join(', ')}`);
    expect(Object.fromEntries(tables.map((t, i) => [t, counts[i]]))).toEqual(manifest.counts);
    expect(manifest.counts).toMatchObject({ sales: 400, sale_returns: 16, supplier_payments: 12, expenses: 20, missed_sales: 9, purchase_returns: 6, devices: 4, users: 5 });
    // Every kind of cash-book entry; every bill rung up on a shift at a PC; a PC and a cashier
    // gone; every product with its salt and PCT code.
    const [[kinds, unshifted, removedDevices, retired, undescribed]] = await rowsOf(
      ctx,
      `SELECT (SELECT count(DISTINCT type) FROM cash_entries), (SELECT count(*) FROM sales WHERE shift_id IS NULL OR device_id IS NULL),
        (SELECT count(*) FROM devices WHERE deleted_at IS NOT NULL), (SELECT count(*) FROM users WHERE is_active = 0),
        (SELECT count(*) FROM products p WHERE p.pct_code = '' OR NOT EXISTS (SELECT 1 FROM product_generics g WHERE g.product_id = p.id))`,
    );
    expect({ kinds, unshifted, removedDevices, retired, undescribed }).toEqual({ kinds: 5, unshifted: 0, removedDevices: 1, retired: 1, undescribed: 0 });
    // A submission for every sale and return; those before go-live marked so, the rest settled
    // but for the last evening's.
    const [[submissions, documents, beforeGoLive, salesBefore, unsettled, testMode]] = await rowsOf(
      ctx,
      `SELECT (SELECT count(*) FROM fiscal_submissions), (SELECT count(*) FROM sales) + (SELECT count(*) FROM sale_returns),
        (SELECT count(*) FROM fiscal_submissions WHERE doc_type = 'sale' AND status = 'before_go_live'),
        (SELECT count(*) FROM sales WHERE created_at < (SELECT fiscal_go_live_at FROM store)),
        (SELECT count(*) FROM fiscal_submissions WHERE status IN ('queued', 'sending') AND created_at < ?),
        (SELECT count(*) FROM fiscal_submissions WHERE test_mode = 1 AND status = 'accepted')`,
      [TINY.now - 6 * 3_600_000],
    );
    expect({ submissions, beforeGoLive, unsettled }).toEqual({ submissions: documents, beforeGoLive: salesBefore, unsettled: 0 });
    expect(testMode).toBeGreaterThan(0);
    // Stock bought in is on posted bills: each purchase movement a line of its batch, each bill's
    // total its lines' and the supplier's ledger entry.
    const [[unbilled, purchases, badBills]] = await rowsOf(
      ctx,
      `SELECT (SELECT count(*) FROM stock_movements m WHERE m.type = 'purchase' AND NOT EXISTS (
          SELECT 1 FROM purchase_lines l JOIN purchases p ON p.id = l.purchase_id AND p.status = 'posted'
          WHERE l.id = m.ref_id AND l.batch_id = m.batch_id)),
        (SELECT count(*) FROM stock_movements WHERE type = 'purchase'),
        (SELECT count(*) FROM purchases p WHERE p.total <> (SELECT sum(line_total) FROM purchase_lines WHERE purchase_id = p.id)
          OR NOT EXISTS (SELECT 1 FROM supplier_ledger WHERE ref_id = p.id AND type = 'purchase' AND amount = p.total))`,
    );
    expect({ unbilled, badBills }).toEqual({ unbilled: 0, badBills: 0 });
    expect(purchases).toBeGreaterThan(0);
  });

  it("ends with a count of the drawer that matches the cash the book has seen since its opening", async () => {
    const cash = manifest.accounts.cash;
    const [[counted, balance]] = await rowsOf(
      ctx,
      `WITH start AS (SELECT min(created_at) AS at FROM cash_entries WHERE account_id = ?1 AND type = 'opening'),
        last AS (SELECT created_at AS at, counted FROM cash_entries WHERE account_id = ?1 AND type = 'count' ORDER BY created_at DESC LIMIT 1),
        moved AS (
          SELECT p.amount AS amount, s.created_at AS at FROM sale_payments p JOIN sales s ON s.id = p.sale_id
            WHERE p.payment_account_id = ?1 AND p.deleted_at IS NULL AND s.deleted_at IS NULL
          UNION ALL SELECT amount, created_at FROM customer_payments WHERE payment_account_id = ?1 AND deleted_at IS NULL
          UNION ALL SELECT -amount, created_at FROM sale_returns WHERE refund_account_id = ?1 AND deleted_at IS NULL
          UNION ALL SELECT -amount, created_at FROM expenses WHERE payment_account_id = ?1 AND cancelled_at IS NULL
          UNION ALL SELECT -amount, created_at FROM supplier_payments WHERE payment_account_id = ?1 AND deleted_at IS NULL
          UNION ALL SELECT amount, created_at FROM cash_entries WHERE account_id = ?1)
      SELECT (SELECT counted FROM last),
        (SELECT sum(amount) FROM moved WHERE at >= (SELECT at FROM start) AND at <= (SELECT at FROM last))`,
      [cash],
    );
    expect(Number(counted)).toBeGreaterThanOrEqual(0);
    expect(balance).toBe(counted);
  });

  it('is kept: asked for again, the folder answers without being made again', async () => {
    const lines: string[] = [];
    expect((await ensureYearStore(TINY, { dir, log: (line) => lines.push(line) })).manifest).toEqual(manifest);
    expect(lines).toEqual([]);
  });
});

describe('year-long bench store, asked for twice at once', () => {
  const root = mkdtempSync(join(tmpdir(), 'qiv-year-store-'));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  it('is made once, the second caller waiting for the first', async () => {
    const dir = join(root, 'store');
    const lines: string[] = [];
    const log = (line: string) => lines.push(line);
    const [first, second] = await Promise.all([ensureYearStore(TINY, { dir, log }), ensureYearStore(TINY, { dir, log })]);
    expect(second.manifest).toEqual(first.manifest);
    expect(lines.filter((line) => line.startsWith('year store: made in'))).toHaveLength(1);
    expect(readYearManifest(dir)).toEqual(first.manifest);
  }, 300_000);
});
