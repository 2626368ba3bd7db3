// The shifts, transfers and tax reports against the real program in serve mode, over one small
// store whose answers are worked out by hand. The test clock stands at 13:00 on 14 Dec 2026 in
// Karachi.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { activePaymentAccounts } from '../../backoffice';
import { sqlStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { closeShift, openShift } from '../../sell';
import { addUser, rowsOf, runSteps, startFrameHost, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedFiscalSubmission, seedSale, seedSaleReturn } from '../../test_support/sale_fixtures';
import { seedBatch, seedProduct, seedStore } from '../../test_support/seeds';
import { shiftsReport } from './shifts_report';
import { TAX_REPORT_SQL, taxReport } from './tax_report';
import { transfersReport } from './transfers_report';

const HOUR = 3_600_000;
const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute).getTime();
const dayOf = (d: number) => ({ from: at(d, 0), to: at(d + 1, 0) });

/** The tax report as one join of every line with its product and its sale's submission. */
const PLAIN_TAX_SQL = `SELECT coalesce(sl.tax_bps, p.tax_bps, 0) AS rate, p.pct_code AS pct,
    sum(sl.line_total), sum(sl.tax),
    sum(CASE WHEN f.status = 'accepted' AND f.test_mode = 0 THEN sl.line_total ELSE 0 END),
    sum(CASE WHEN f.status = 'accepted' AND f.test_mode = 1 THEN sl.line_total ELSE 0 END),
    sum(CASE WHEN f.status IS NULL OR f.status IN ('queued', 'sending', 'rejected', 'needs_check') THEN sl.line_total ELSE 0 END),
    sum(CASE WHEN f.status = 'before_go_live' THEN sl.line_total ELSE 0 END)
  FROM sales s
  JOIN sale_lines sl ON sl.sale_id = s.id AND sl.deleted_at IS NULL
  JOIN products p ON p.id = sl.product_id
  LEFT JOIN fiscal_submissions f ON f.id = 'sale:' || s.id
  WHERE s.store_id = ? AND s.deleted_at IS NULL AND s.created_at >= ? AND s.created_at < ?
  GROUP BY rate, pct
  ORDER BY rate DESC, pct`;

describe('shifts, transfers and tax reports against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let cashId: string;
  const noon = at(14, 13);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await addUser(ctx, { name: 'Amna', username: 'amna', role: 'owner', pin: '1111' });
    cashier = await addUser(ctx, { name: 'Sara', username: 'sara', role: 'cashier', pin: '2222' });
    cashId = (await activePaymentAccounts(ctx)).find((a) => a.type === 'cash')!.id;
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('lists the shifts opened in the period with their sales and cash, not one opened the day before', async () => {
    ctx.clockMs.ms = at(13, 22);
    const overnight = await openShift(ctx, cashier, { openingCash: 100_000 });
    ctx.clockMs.ms = at(14, 9);
    await closeShift(ctx, cashier, overnight.id, { countedCash: 100_000 });

    ctx.clockMs.ms = at(14, 10);
    const morning = await openShift(ctx, owner, { openingCash: 50_000 });
    await seedSale(ctx, { cashierId: owner.id, shiftId: morning.id, subtotal: 30_000, payments: [{ accountId: cashId, amount: 30_000 }] });
    await seedSale(ctx, { cashierId: owner.id, shiftId: morning.id, subtotal: 20_000, payments: [{ accountId: null, amount: 20_000 }] });
    ctx.clockMs.ms = at(14, 12);
    // Rs 10 short of the Rs 800 the drawer should hold.
    await closeShift(ctx, owner, morning.id, { countedCash: 79_000 });
    ctx.clockMs.ms = noon;
    const afternoon = await openShift(ctx, cashier, { openingCash: 20_000 });

    const rows = await shiftsReport(ctx, dayOf(14));
    expect(rows.map(({ userName, openedAt, closedAt, saleCount, salesTotal, expectedCash, countedCash, difference }) => ({
      userName, openedAt, closedAt, saleCount, salesTotal, expectedCash, countedCash, difference,
    }))).toEqual([
      { userName: 'Sara', openedAt: noon, closedAt: null, saleCount: 0, salesTotal: 0, expectedCash: 20_000, countedCash: null, difference: null },
      { userName: 'Amna', openedAt: at(14, 10), closedAt: at(14, 12), saleCount: 2, salesTotal: 50_000, expectedCash: 80_000, countedCash: 79_000, difference: -1_000 },
    ]);
    expect(rows[0].id).toBe(afternoon.id);
    expect((await shiftsReport(ctx, dayOf(13))).map((r) => r.id)).toEqual([overnight.id]);
  });

  it('summarises the 200 newest shifts, a few at a time, and no older one', async () => {
    // Closed shifts on 1 Dec, one a minute from 09:00, 201 of them: the oldest falls outside the 200.
    await runSteps(ctx, [
      sqlStep(
        `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
         INSERT INTO shifts (id, store_id, user_id, opened_at, opening_cash, closed_at, expected_cash, counted_cash, difference, created_at, updated_at)
         SELECT 'bulk-' || printf('%03d', i), ?, ?, ? + i * 60000, 0, ? + i * 60000 + 30000, 0, 0, 0, ?, ? FROM n`,
        [ctx.storeId, cashier.id, at(1, 9), at(1, 9), at(1, 9), at(1, 9)],
      ),
    ]);
    const { rows: newest } = await ctx.driver.query('SELECT id, opened_at FROM shifts WHERE store_id = ? ORDER BY opened_at DESC LIMIT 200', [ctx.storeId], 'all');
    const expected = (newest as [string, number][]).filter(([, openedAt]) => openedAt < at(2, 0)).map(([id]) => id);
    expect(expected.length).toBeGreaterThan(190);
    const rows = await shiftsReport(ctx, dayOf(1));
    expect(rows.map((r) => r.id)).toEqual(expected);
    expect(rows.map((r) => r.id)).not.toContain('bulk-000');
  });

  it('sums transfers per branch under its newest name, with losses both ways and what is on the way', async () => {
    const sent = (id: string, to: string, name: string | null, sentAt: number, cost: number, over: { status?: string; cloud?: string; summary?: string | null; createdAt?: number; deleted?: boolean } = {}) =>
      sqlStep(
        `INSERT INTO stock_transfers (id, store_id, transfer_no, to_store_id, to_store_name, status, total_cost, created_by, sent_at, cloud_status, received_summary_json, created_at, updated_at, deleted_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        [id, ctx.storeId, `TR-${id}`, to, name, over.status ?? 'sent', cost, owner.id, sentAt, over.cloud ?? 'registered', over.summary ?? null,
          over.createdAt ?? sentAt - HOUR, sentAt, over.deleted ? sentAt : null],
      );
    const receipt = (id: string, from: string, name: string | null, createdAt: number, received: number, lost: number) =>
      sqlStep(
        `INSERT INTO stock_transfer_receipts (id, store_id, receipt_no, transfer_id, from_store_id, from_store_name, total_cost_received, total_cost_lost, received_by, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        [id, ctx.storeId, `RC-${id}`, `their-${id}`, from, name, received, lost, owner.id, createdAt, createdAt],
      );
    await runSteps(ctx, [
      // Gulberg was renamed "Gulberg Main" after the first transfer; the newest name wins.
      sent('t1', 'store-g', 'Gulberg', at(14, 9), 10_000, { cloud: 'received', summary: '{"totalCostLost":1500}' }),
      sent('t2', 'store-g', 'Gulberg Main', at(14, 11), 20_000, { cloud: 'received', summary: '{"totalCostLost":2.5}' }),
      sent('t3', 'store-g', '', at(14, 12), 5_000),
      // Received summaries the other branch garbled count as no loss.
      sent('t4', 'store-d', 'DHA', at(14, 10), 7_000, { cloud: 'received', summary: 'not json' }),
      sent('t5', 'store-d', 'DHA', at(14, 10), 3_000, { cloud: 'received', summary: '{"totalCostLost":-40}' }),
      // Out of the report: sent before the period, deleted, or still a draft; created after the period's end.
      sent('t6', 'store-d', 'DHA', at(13, 23), 9_000),
      sent('t7', 'store-d', 'DHA', at(14, 9), 9_000, { deleted: true }),
      sent('t8', 'store-d', 'DHA', at(14, 9), 9_000, { status: 'draft' }),
      sent('t9', 'store-d', 'DHA', at(14, 9), 9_000, { createdAt: at(15, 1) }),
      receipt('r1', 'store-a', 'Askari', at(14, 8), 4_000, 600),
      receipt('r2', 'store-g', 'Gulberg', at(14, 8), 1_000, 0),
      receipt('r3', 'store-a', 'Askari', at(13, 8), 8_000, 100),
    ]);
    const report = await transfersReport(ctx, dayOf(14));
    expect(report.branches).toEqual([
      { storeId: 'store-a', name: 'Askari', sentCount: 0, sentCost: 0, shortOnSent: 0, receivedCount: 1, receivedCost: 4_000, shortOnReceived: 600 },
      { storeId: 'store-d', name: 'DHA', sentCount: 2, sentCost: 10_000, shortOnSent: 0, receivedCount: 0, receivedCost: 0, shortOnReceived: 0 },
      { storeId: 'store-g', name: 'Gulberg Main', sentCount: 3, sentCost: 35_000, shortOnSent: 1_500, receivedCount: 1, receivedCost: 1_000, shortOnReceived: 0 },
    ]);
    expect(report).toMatchObject({ sentCount: 5, sentCost: 45_000, receivedCount: 2, receivedCost: 5_000, transitLoss: 2_100 });
    // On the way now: every live sent transfer not yet received (t3, t6, t9), whatever its date.
    expect(report.inTransit).toEqual({ count: 3, cost: 23_000 });
  });

  it('sums tax by rate and PCT code, 17% first, each sale under what the authority did with it', async () => {
    ctx.clockMs.ms = noon;
    const gst = await seedProduct(ctx, { name: 'Panadol', taxBps: 1_700 });
    const free = await seedProduct(ctx, { name: 'ORS', taxBps: 0 });
    await runSteps(ctx, [sqlStep("UPDATE products SET pct_code = '3004.9099' WHERE id = ?", [gst.id])]);
    const gstBatch = await seedBatch(ctx, { product: gst, qty: 100 });
    const freeBatch = await seedBatch(ctx, { product: free, qty: 100 });
    const sale = async (amount: number, status: Parameters<typeof seedFiscalSubmission>[1]['status'] | null, over: { testMode?: boolean; free?: boolean; lineBps?: number | null; deleted?: boolean } = {}) => {
      const [product, batch] = over.free ? [free, freeBatch] : [gst, gstBatch];
      const taxBps = over.lineBps === undefined ? (over.free ? 0 : 1_700) : over.lineBps;
      const seeded = await seedSale(ctx, {
        cashierId: owner.id,
        deleted: over.deleted,
        lines: [{ lineGroup: 0, productId: product.id, batchId: batch.id, unitId: product.units[0].id, qtyBase: 1, amount, tax: Math.round((amount * (taxBps ?? 1_700)) / 11_700), taxBps }],
        payments: [{ accountId: cashId, amount }],
      });
      if (status !== null) await seedFiscalSubmission(ctx, { saleId: seeded.id, status, testMode: over.testMode });
      return seeded;
    };
    const accepted = await sale(11_700, 'accepted');
    await sale(23_400, 'accepted', { testMode: true });
    await sale(1_000, 'queued');
    await sale(2_000, 'sending');
    await sale(3_000, 'rejected');
    await sale(4_000, 'needs_check');
    await sale(5_000, null);
    await sale(6_000, 'before_go_live');
    // A line without its own rate takes the product's.
    await sale(700, 'accepted', { lineBps: null });
    await sale(500, null, { free: true });
    await sale(99_000, 'accepted', { deleted: true });
    ctx.clockMs.ms = at(13, 23, 59);
    await sale(88_000, 'accepted');
    ctx.clockMs.ms = at(14, 15);
    // A return in the period does not lower the tax sold.
    await seedSaleReturn(ctx, { saleId: accepted.id, userId: owner.id, approvedBy: owner.id, refundAccountId: cashId });
    ctx.clockMs.ms = noon;

    expect((await taxReport(ctx, dayOf(14))).rows).toEqual([
      {
        taxBps: 1_700,
        pctCode: '3004.9099',
        sales: 11_700 + 23_400 + 1_000 + 2_000 + 3_000 + 4_000 + 5_000 + 6_000 + 700,
        tax: 1_700 + 3_400 + 145 + 291 + 436 + 581 + 726 + 872 + 102,
        reported: 12_400,
        testOnly: 23_400,
        notReported: 15_000,
        beforeGoLive: 6_000,
      },
      { taxBps: 0, pctCode: '', sales: 500, tax: 0, reported: 0, testOnly: 0, notReported: 500, beforeGoLive: 0 },
    ]);
    for (const { from, to } of [dayOf(14), { from: at(13, 0), to: at(15, 0) }, dayOf(20)]) {
      const params = [ctx.storeId, from, to];
      expect(await rowsOf(ctx, TAX_REPORT_SQL, params)).toEqual(await rowsOf(ctx, PLAIN_TAX_SQL, params));
    }
  });
});
