// The fiscal reads against the real program: the store's fiscal settings, and a sale's
// submission as the insert trigger makes it and as the fiscal worker leaves it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DomainErrorCode, queryStep, sqlStep } from '../data';
import { store } from '../data/schema';
import { runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedSale } from '../test_support/sale_fixtures';
import { seedStore, seedUser } from '../test_support/seeds';
import { readFiscalSettings, readFiscalSubmission } from './fiscal_reads';

describe('fiscal reads against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let cashierId: string;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    cashierId = (await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '1234' })).id;
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it("reads the store's fiscal settings, and refuses a store without its row", async () => {
    expect(await readFiscalSettings(ctx)).toEqual({ authority: null, goLiveAt: null, printWaitSeconds: 3, serviceFee: false });
    const goLiveAt = ctx.clock.now() - 60_000;
    await runSteps(ctx, [
      queryStep(ctx.db.update(store).set({ fiscalAuthority: 'fbr', fiscalGoLiveAt: goLiveAt, fiscalPrintWaitS: 7, fiscalServiceFee: true })),
    ]);
    expect(await readFiscalSettings(ctx)).toEqual({ authority: 'fbr', goLiveAt, printWaitSeconds: 7, serviceFee: true });
    await expect(readFiscalSettings(testContext(`${ctx.storeId}-none`))).rejects.toMatchObject({
      code: DomainErrorCode.NOT_FOUND,
      message: 'Store settings are missing',
    });
  });

  it("reads a sale's submission: none, queued by the trigger, then accepted in test mode", async () => {
    expect(await readFiscalSubmission(ctx, 'sale', 'no-such-sale')).toBeNull();
    const sale = await seedSale(ctx, { cashierId });
    expect(await readFiscalSubmission(ctx, 'sale', sale.id)).toEqual({ status: 'queued', fiscalInvoiceNo: null, qrPayload: null, testMode: false });
    await runSteps(ctx, [
      sqlStep(
        "UPDATE fiscal_submissions SET status = 'accepted', fiscal_invoice_no = ?, qr_payload = ?, test_mode = 1 WHERE id = ?",
        ['FBR-77', 'qr:FBR-77', `sale:${sale.id}`],
        1,
      ),
    ]);
    expect(await readFiscalSubmission(ctx, 'sale', sale.id)).toEqual({ status: 'accepted', fiscalInvoiceNo: 'FBR-77', qrPayload: 'qr:FBR-77', testMode: true });
    expect(await readFiscalSubmission(testContext(`${ctx.storeId}-other`), 'sale', sale.id)).toBeNull();
  });
});
