// What the fiscal sender waits for and what it passes over, through the real program linked to
// the hosted backend's stand-in, for a shop the relay reports as testing with the authority. The
// first sale after the start goes only once the relay's status is read, so its answer is kept as
// a test answer; after a token is saved, a sale made at once goes only once the status is read
// again; and twenty sales whose lines are missing, the oldest of the queue, never hold back the
// sale behind them, the page being told how many cannot be reported.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { startCloudStandIn, type CloudStandIn } from '../../../../e2e/support/cloud_stand_in.mjs';
import { nativeCommands, sqlStep } from '../data';
import { rowsOf, runSteps, startFrameHost, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedReportingShop, sellStrip, type ReportingShop } from '../test_support/reporting_shop';
import { seedStore } from '../test_support/seeds';

// The worker sends on its own within a few seconds; a loaded machine gets more.
const SENT = { timeout: 20_000, interval: 100 } as const;
const SANDBOX = { stage: 'sandbox', sandbox: true, needsKelvo: false, rulebookVersion: 2 };

interface RelayEntry {
  docId: string;
  fbrInvoiceNo: string;
  document: Record<string, unknown>;
  times: number;
}

describe('the fiscal sender of a shop testing with the authority', () => {
  let cloud: CloudStandIn;
  let fh: FrameHost;
  let ctx: TestContext;
  let shop: ReportingShop;

  const relayEntry = async (docId: string) =>
    ((await cloud.call('relayDocuments', ctx.storeId)) as RelayEntry[]).find((e) => e.docId === docId);
  const soldStrip = () => sellStrip(ctx, shop);
  /** The sale's row once the relay's answer is recorded: status, number and test mode. */
  const answered = (saleId: string) =>
    vi.waitFor(async () => {
      const [row] = await rowsOf(ctx, 'SELECT status, fiscal_invoice_no, test_mode FROM fiscal_submissions WHERE id = ?', [`sale:${saleId}`]);
      expect(row[0]).toBe('accepted');
      return row;
    }, SENT);

  beforeAll(async () => {
    cloud = await startCloudStandIn();
    await cloud.call('setFiscalProfile', SANDBOX);
    fh = await startFrameHost(cloud.hostOptions());
    ctx = await seedStore();
    shop = await seedReportingShop(ctx);
  });
  afterAll(async () => {
    await fh?.stop();
    await cloud?.close();
  });

  it('sends the first sale after the start only once the relay has said the shop is testing', async () => {
    const sale = await soldStrip();
    const row = await answered(sale.id);
    const entry = await relayEntry(sale.id);
    expect(row).toEqual(['accepted', entry?.fbrInvoiceNo, 1]);
    expect(entry?.document.expectSandbox).toBe(true);
    expect(await rowsOf(ctx, 'SELECT fbr_status FROM sales WHERE id = ?', [sale.id])).toEqual([['accepted']]);
  });

  it('reads the status again after a token is saved before the next sale goes', async () => {
    // What this PC last read says live, as it would have before the shop was put back to testing.
    writeFileSync(join(fh.host.dirs.data, 'fiscal-status.json'), JSON.stringify({ ...SANDBOX, stage: 'tests_passed', sandbox: false }));
    expect(await nativeCommands.fiscalSetToken('sandbox-token', true, shop.owner.id)).toEqual({ needsLiveChoice: false, testRows: 0 });
    const sale = await soldStrip();
    const row = await answered(sale.id);
    expect(row[2]).toBe(1);
    expect((await relayEntry(sale.id))?.document.expectSandbox).toBe(true);
    expect((await nativeCommands.fiscalConnection()).stage).toBe('sandbox');
  });

  it('passes over twenty sales whose lines are missing, sends the sale behind them and counts them for the page', async () => {
    const at = ctx.clock.now() - 30_000;
    await runSteps(
      ctx,
      Array.from({ length: 20 }, (_, i) =>
        sqlStep(
          'INSERT INTO sales (id, store_id, invoice_no, cashier_id, subtotal, total, created_at, updated_at) VALUES (?, ?, ?, ?, 1000, 1000, ?, ?)',
          [`lost-${i}`, ctx.storeId, `INV-LOST-${i}`, shop.cashier.id, at + i, at + i],
          1,
        ),
      ),
    );
    const sale = await soldStrip();
    await answered(sale.id);
    expect(await rowsOf(ctx, "SELECT status, attempts, count(*) FROM fiscal_submissions WHERE doc_id LIKE 'lost-%' GROUP BY status, attempts")).toEqual([
      ['queued', 0, 20],
    ]);
    expect((await nativeCommands.fiscalTokenStatus()).unreportable).toBe(20);
    expect((await cloud.call('relayDocuments', ctx.storeId)) as RelayEntry[]).not.toContainEqual(expect.objectContaining({ docId: 'lost-0' }));
  });
});
