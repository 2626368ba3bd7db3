// Fiscal reporting end to end: a main PC linked to the hosted backend's stand-in sends its sales
// and returns to the tax authority's relay by itself, and records each answer: accepted with
// the relay's number and the documents as the relay received them, rejected with its code and
// journal line, "busy", a lost answer and a changed stage back in the queue (the last refreshing
// the fiscal profile), and a sign-in problem pausing the sender until the token is set again.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { startCloudStandIn, type CloudStandIn } from '../../../../e2e/support/cloud_stand_in.mjs';
import { nativeCommands } from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { rowsOf, startFrameHost, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedReportingShop, sellStrip, type ReportingShop } from '../test_support/reporting_shop';
import { seedPaymentAccount, seedStore, type SeededProduct } from '../test_support/seeds';
import { completeSale } from './complete_sale';
import { processReturn } from './returns/process_return';

const relayPath = '/functions/v1/fiscal_submit';
const rs = (rupees: number) => rupees * 100;
// The worker sends on its own within a few seconds; a loaded machine gets more.
const SENT = { timeout: 20_000, interval: 100 } as const;

interface RelayEntry {
  docType: string;
  docId: string;
  fbrInvoiceNo: string;
  document: Record<string, unknown>;
  times: number;
}

describe('fiscal reporting through the relay', () => {
  let cloud: CloudStandIn;
  let fh: FrameHost;
  let ctx: TestContext;
  let cashier: SessionUser;
  let owner: SessionUser;
  let cash: string;
  let card: string;
  let panadol: SeededProduct;
  let shop: ReportingShop;

  const submissionRow = async (id: string) =>
    (await rowsOf(ctx, 'SELECT status, fiscal_invoice_no, last_error_code, last_error_message, test_mode FROM fiscal_submissions WHERE id = ?', [id]))[0];
  const relayDocuments = async (): Promise<RelayEntry[]> => (await cloud.call('relayDocuments', ctx.storeId)) as RelayEntry[];
  const submits = () => cloud.requests().filter((r) => r.path === relayPath && JSON.parse(r.body).action === 'submit');
  const journal = () =>
    readFileSync(join(fh.host.dirs.data, 'fiscal-journal.jsonl'), 'utf8')
      .split('\n')
      .filter((l) => l !== '')
      .map((l) => JSON.parse(l) as Record<string, unknown>);
  /** A strip of Panadol sold for cash, its submission's id. */
  const soldStrip = async () => {
    const sale = await sellStrip(ctx, shop);
    return { sale, submissionId: `sale:${sale.id}` };
  };
  /** Clears the sender's back-off and pause, as setting the token does. */
  const setSandboxToken = async () => {
    expect(await nativeCommands.fiscalSetToken('sandbox-token', true, owner.id)).toEqual({ needsLiveChoice: false, testRows: 0 });
  };

  beforeAll(async () => {
    cloud = await startCloudStandIn();
    fh = await startFrameHost(cloud.hostOptions());
    ctx = await seedStore();
    shop = await seedReportingShop(ctx);
    ({ owner, cashier, cash, panadol } = shop);
    card = await seedPaymentAccount(ctx, { name: 'Card machine', type: 'card' });
  });
  afterAll(async () => {
    await fh?.stop();
    await cloud?.close();
  });

  it('sends a sale and then its return by itself, with the documents written from their rows', async () => {
    const { sale } = await completeSale(
      ctx,
      cashier,
      {
        cart: { lines: [{ productId: panadol.id, unitId: panadol.units[1].id, qty: 2 }] },
        payments: [
          { accountId: cash, amount: rs(90) },
          { accountId: card, amount: rs(100) },
        ],
        creditAmount: 0,
      },
      null,
    );
    const [[lineId, lineTax]] = await rowsOf(ctx, 'SELECT id, tax FROM sale_lines WHERE sale_id = ?', [sale.id]);
    const saleEntry = await vi.waitFor(async () => {
      const entry = (await relayDocuments()).find((e) => e.docId === sale.id);
      expect(await submissionRow(`sale:${sale.id}`)).toEqual(['accepted', entry?.fbrInvoiceNo, null, null, 0]);
      return entry!;
    }, SENT);
    expect(await rowsOf(ctx, 'SELECT fbr_status, fbr_invoice_no FROM sales WHERE id = ?', [sale.id])).toEqual([['accepted', saleEntry.fbrInvoiceNo]]);
    const tax = Number(lineTax);
    expect(tax).toBeGreaterThan(0);
    expect(saleEntry.document).toEqual({
      createdAt: sale.createdAt,
      discountPaisa: 0,
      docId: sale.id,
      docNo: sale.invoiceNo,
      docType: 'sale',
      expectSandbox: false,
      lines: [
        {
          discountPaisa: 0,
          kind: null,
          pctCode: '3004.9099',
          productKey: 'panadol|500mg',
          productName: 'Panadol',
          qtyBase: 20,
          salt: [],
          strength: '500mg',
          taxBps: 1_700,
          taxPaisa: tax,
          totalPaisa: rs(190),
          valueExclTaxPaisa: rs(190) - tax,
        },
      ],
      originalDocId: null,
      payment: 'Mixed', // a cash and a card payment
      taxPaisa: tax,
      totalPaisa: rs(190),
    });

    // Five of the twenty tablets back to the card: the return's share of the line's tax.
    const returned = await processReturn(ctx, owner, { saleId: sale.id, lines: [{ saleLineId: String(lineId), qtyBase: 5 }], refundAccountId: card, cashierId: cashier.id });
    const share = Math.floor((5 * tax + 10) / 20);
    const returnEntry = await vi.waitFor(async () => {
      const entry = (await relayDocuments()).find((e) => e.docId === returned.id);
      expect(await submissionRow(`return:${returned.id}`)).toEqual(['accepted', entry?.fbrInvoiceNo, null, null, 0]);
      return entry!;
    }, SENT);
    expect(await rowsOf(ctx, 'SELECT fbr_status, fbr_invoice_no FROM sale_returns WHERE id = ?', [returned.id])).toEqual([['accepted', returnEntry.fbrInvoiceNo]]);
    expect(returnEntry.document).toEqual({
      createdAt: returned.createdAt,
      discountPaisa: 0,
      docId: returned.id,
      docNo: returned.returnNo,
      docType: 'return',
      expectSandbox: false,
      lines: [
        {
          discountPaisa: 0,
          kind: null,
          pctCode: '3004.9099',
          productKey: 'panadol|500mg',
          productName: 'Panadol',
          qtyBase: 5,
          salt: [],
          strength: '500mg',
          taxBps: 1_700,
          taxPaisa: share,
          totalPaisa: returned.amount,
          valueExclTaxPaisa: returned.amount - share,
        },
      ],
      originalDocId: sale.id,
      payment: 'Card',
      taxPaisa: share,
      totalPaisa: returned.amount,
    });
    expect([saleEntry.times, returnEntry.times]).toEqual([1, 1]);
  });

  it('records a rejection with its code, message and journal line', async () => {
    cloud.script(relayPath, { json: { result: { kind: 'rejected', code: '0052', message: 'Invalid PCT code' } } });
    const { sale, submissionId } = await soldStrip();
    await vi.waitFor(async () => expect(await submissionRow(submissionId)).toEqual(['rejected', null, '0052', 'Invalid PCT code', 0]), SENT);
    expect(await rowsOf(ctx, 'SELECT fbr_status FROM sales WHERE id = ?', [sale.id])).toEqual([['rejected']]);
    const lines = journal().filter((l) => l.submissionId === submissionId);
    expect(lines).toEqual([expect.objectContaining({ docId: sale.id, docType: 'sale', status: 'rejected', fiscalInvoiceNo: null, testMode: 0 })]);
  });

  it('puts a document the relay is still sending back in the queue, and sends it once the back-off is cleared', async () => {
    cloud.script(relayPath, { json: { result: { kind: 'busy' } } });
    const { submissionId } = await soldStrip();
    await vi.waitFor(
      async () => expect(await submissionRow(submissionId)).toEqual(['queued', null, 'NOT_DELIVERED', 'The cloud is still sending this document; try again', 0]),
      SENT,
    );
    await setSandboxToken();
    await vi.waitFor(async () => expect((await submissionRow(submissionId))[0]).toBe('accepted'), SENT);
  });

  it("keeps a sentence of ours, never the HTTP library's words, for a document whose answer never came", async () => {
    cloud.script(relayPath, { drop: true });
    const { submissionId } = await soldStrip();
    await vi.waitFor(
      async () => expect(await submissionRow(submissionId)).toEqual(['queued', null, 'NOT_DELIVERED', 'the connection closed before the answer came', 0]),
      SENT,
    );
    await setSandboxToken();
    await vi.waitFor(async () => expect((await submissionRow(submissionId))[0]).toBe('accepted'), SENT);
  });

  it('after a changed stage refreshes the fiscal profile, which fiscal_connection then answers', async () => {
    const profile = { stage: 'sandbox', sandbox: true, needsKelvo: false, rulebookVersion: 5, softwareRegistrationNo: 'REG-5' };
    await cloud.call('setFiscalProfile', profile);
    cloud.script(relayPath, { json: { result: { kind: 'stage_changed' } } });
    const { sale, submissionId } = await soldStrip();
    await vi.waitFor(
      async () => expect(await submissionRow(submissionId)).toEqual(['queued', null, 'NOT_DELIVERED', 'The FBR stage changed; the shop will refresh it', 0]),
      SENT,
    );
    await vi.waitFor(async () => expect(JSON.stringify(await nativeCommands.fiscalConnection())).toBe(JSON.stringify(profile)), SENT);
    // Sent again with the sandbox credential: a test answer.
    await setSandboxToken();
    await vi.waitFor(async () => expect((await submissionRow(submissionId))[4]).toBe(1), SENT);
    const entry = (await relayDocuments()).find((e) => e.docId === sale.id)!;
    expect(await submissionRow(submissionId)).toEqual(['accepted', entry.fbrInvoiceNo, null, null, 1]);
    expect(entry.document.expectSandbox).toBe(true);
  });

  it('pauses the sender on a sign-in problem: nothing goes until the token is set again', async () => {
    cloud.script(relayPath, { json: { result: { kind: 'auth', message: 'The PRAL token needs KELVO' } } });
    const first = await soldStrip();
    await vi.waitFor(async () => expect((await nativeCommands.fiscalTokenStatus()).pausedReason).toBe('The PRAL token needs KELVO'), SENT);
    expect(await submissionRow(first.submissionId)).toEqual(['queued', null, 'AUTH_PROBLEM', 'The PRAL token needs KELVO', 0]);
    const sent = submits().length;
    const second = await soldStrip();
    // Several of the worker's one-second rounds pass without a document leaving.
    await new Promise((resolve) => setTimeout(resolve, 3_000));
    expect(submits().length).toBe(sent);
    expect((await submissionRow(second.submissionId))[0]).toBe('queued');

    await setSandboxToken();
    expect((await nativeCommands.fiscalTokenStatus()).pausedReason).toBeNull();
    for (const { submissionId } of [first, second]) {
      await vi.waitFor(async () => expect((await submissionRow(submissionId))[0]).toBe('accepted'), SENT);
    }
  });
});
