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
import type { SessionUser } from '../kit/store/session_user';
import { rowsOf, runSteps, startFrameHost, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser, type SeededProduct } from '../test_support/seeds';
import { completeSale } from './complete_sale';
import { openShift } from './shifts/open_shift';

const rs = (rupees: number) => rupees * 100;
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
  let cashier: SessionUser;
  let owner: SessionUser;
  let cash: string;
  let panadol: SeededProduct;

  const relayEntry = async (docId: string) =>
    ((await cloud.call('relayDocuments', ctx.storeId)) as RelayEntry[]).find((e) => e.docId === docId);
  /** A strip of Panadol sold for cash. */
  const soldStrip = async () => {
    const { sale } = await completeSale(
      ctx,
      cashier,
      { cart: { lines: [{ productId: panadol.id, unitId: panadol.units[1].id, qty: 1 }] }, payments: [{ accountId: cash, amount: rs(95) }], creditAmount: 0 },
      null,
    );
    return sale;
  };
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
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', name: 'Sara', role: 'cashier', pin: '2222' });
    cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0][0]);
    await openShift(ctx, cashier, { openingCash: 0 });
    panadol = await seedProduct(ctx, { name: 'Panadol', strength: '500mg', taxBps: 1_700, units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    await seedBatch(ctx, { product: panadol, packUnit: panadol.units[1], mrpPerPack: rs(95), qty: 1_000 });
    await runSteps(ctx, [
      sqlStep("UPDATE products SET pct_code = '3004.9099' WHERE id = ?", [panadol.id], 1),
      sqlStep("UPDATE store SET fiscal_authority = 'fbr', fiscal_go_live_at = ? WHERE id = ?", [ctx.clock.now() - 60_000, ctx.storeId], 1),
    ]);
    await nativeCommands.cloudLink();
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
    expect(await nativeCommands.fiscalSetToken('sandbox-token', true, owner.id)).toEqual({ needsLiveChoice: false, testRows: 0 });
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
          [`lost-${i}`, ctx.storeId, `INV-LOST-${i}`, cashier.id, at + i, at + i],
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
