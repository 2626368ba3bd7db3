// The thermal print flow against the real program and a private print scheduler: a saved sale
// printed through printReceipt lands in a raw queue byte for byte as rendered; no printer, an
// unknown queue, a PC without a cash drawer and a pending fiscal block each do what the counter
// expects, and nothing throws.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { cupsFixtureUnavailable, startCupsFixture, type CupsFixture } from '../../../../../e2e/support/cups_fixture.mjs';
import { nativeCommands } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { startFrameHost, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser } from '../../test_support/seeds';
import { completeSale } from '../complete_sale';
import { openShift } from '../shifts/open_shift';
import { buildSaleReceipt } from './build_sale_receipt';
import { drawerKickBytes } from './escpos';
import { printRawDocument, printReceipt, type PrinterSettings } from './print_receipt';
import type { ReceiptData } from './receipt_data';
import { renderReceiptEscPos } from './render_receipt_escpos';

const QUEUE = 'Counter-1';
const BRAND = { storeName: 'Shifa Pharmacy', drugLicenseNo: 'DL-4471', vendorCredit: null };
const KICK = [27, 112, 0, 25, 250];
const QR_START = [29, 40, 107];

const unavailable = cupsFixtureUnavailable();

function contains(haystack: Uint8Array, needle: readonly number[]): boolean {
  outer: for (let i = 0; i + needle.length <= haystack.length; i++) {
    for (let j = 0; j < needle.length; j++) if (haystack[i + j] !== needle[j]) continue outer;
    return true;
  }
  return false;
}

describe.skipIf(unavailable !== null)(`printing receipts through the print scheduler${unavailable ? ` (skipped: ${unavailable})` : ''}`, () => {
  let scheduler: CupsFixture;
  let fh: FrameHost;
  let ctx: TestContext;
  let receipt: ReceiptData;
  const printer = (changes: Partial<PrinterSettings> = {}): PrinterSettings => ({
    printerName: QUEUE,
    paperWidth: 80,
    cashDrawer: false,
    logo: null,
    ...changes,
  });
  /** Everything the queue has printed since `before` bytes. */
  const landedAfter = async (before: number, jobs: number) => {
    await scheduler.waitForJobs(QUEUE, jobs);
    return new Uint8Array(scheduler.captured(QUEUE).subarray(before));
  };

  beforeAll(async () => {
    scheduler = await startCupsFixture({ queues: [QUEUE] });
    fh = await startFrameHost({ cupsServer: scheduler.socket });
    ctx = await seedStore();
    const owner: SessionUser = await seedUser(ctx, { name: 'Amna Raza', username: 'amna', role: 'owner', pin: '1111' });
    await openShift(ctx, owner, { openingCash: 0 });
    const brufen = await seedProduct(ctx, { name: 'Brufen', strength: '400mg' });
    await seedBatch(ctx, { product: brufen, mrpPerPack: 1_000, qty: 100 });
    const cash = String(((await ctx.driver.query("SELECT id FROM payment_accounts WHERE type = 'cash'", [], 'get')).rows as unknown[])[0]);
    const { sale } = await completeSale(
      ctx,
      owner,
      { cart: { lines: [{ productId: brufen.id, unitId: brufen.units[0].id, qty: 3 }], customerId: null }, payments: [{ accountId: cash, amount: 3_000, received: 5_000 }] },
      null,
    );
    receipt = await buildSaleReceipt(ctx, sale.id, BRAND);
  });
  afterAll(async () => {
    vi.restoreAllMocks();
    await fh?.stop();
    scheduler?.stop();
  });

  it('prints a saved sale as one job titled by its number, byte for byte as rendered, with the kick only on a PC with a drawer', async () => {
    const options = { width: 80 as const, logo: null, fiscalLogo: null, softwareRegistrationNo: null };

    expect(await printReceipt(receipt, printer(), { openDrawer: true })).toEqual({ ok: true });
    const withoutDrawer = await landedAfter(0, 1);
    expect(withoutDrawer).toEqual(renderReceiptEscPos(receipt, { ...options, openDrawer: false }));
    expect(contains(withoutDrawer, KICK)).toBe(false);

    expect(await printReceipt(receipt, printer({ cashDrawer: true }), { openDrawer: true })).toEqual({ ok: true });
    const withDrawer = await landedAfter(withoutDrawer.length, 2);
    expect(withDrawer).toEqual(renderReceiptEscPos(receipt, { ...options, openDrawer: true }));
    expect(Array.from(withDrawer.subarray(-KICK.length))).toEqual(KICK);

    expect(await printRawDocument(printer(), 'Open drawer', drawerKickBytes())).toEqual({ ok: true });
    expect(Array.from(await landedAfter(withoutDrawer.length + withDrawer.length, 3))).toEqual(Array.from(drawerKickBytes()));
    expect(scheduler.titles(QUEUE)).toEqual([receipt.number, receipt.number, 'Open drawer']);
  });

  it('sends nothing without a printer name and answers a failure for an unknown queue, never throwing', async () => {
    const printRaw = vi.spyOn(nativeCommands, 'printRaw');
    expect(await printReceipt(receipt, printer({ printerName: '' }), { openDrawer: true })).toEqual({ ok: false, reason: 'no_printer' });
    expect(await printRawDocument(printer({ printerName: '' }), 'Open drawer', drawerKickBytes())).toEqual({ ok: false, reason: 'no_printer' });
    expect(printRaw).not.toHaveBeenCalled();

    for (const result of [await printReceipt(receipt, printer({ printerName: 'Ghost' })), await printRawDocument(printer({ printerName: 'Ghost' }), 'Open drawer', drawerKickBytes())]) {
      expect(result).toMatchObject({ ok: false, reason: 'failed', error: { code: 'PRINTER_NOT_FOUND', message: 'printer not found: Ghost' } });
    }
    printRaw.mockRestore();
  });

  it('asks the fiscal connection only for an accepted block, and prints a QR code only then', async () => {
    const fiscalConnection = vi.spyOn(nativeCommands, 'fiscalConnection');
    const before = scheduler.captured(QUEUE).length;
    const jobs = scheduler.titles(QUEUE).length;

    const pending: ReceiptData = { ...receipt, fiscal: { status: 'pending', sandbox: false } };
    expect(await printReceipt(pending, printer())).toEqual({ ok: true });
    const pendingBytes = await landedAfter(before, jobs + 1);
    expect(fiscalConnection).not.toHaveBeenCalled();
    expect(contains(pendingBytes, QR_START)).toBe(false);

    // The command is not there on this build, so the number is left out; the receipt still prints.
    const accepted: ReceiptData = { ...receipt, fiscal: { status: 'accepted', invoiceNo: '9901234', qrPayload: '9901234', serviceFee: 100, sandbox: false } };
    expect(await printReceipt(accepted, printer())).toEqual({ ok: true });
    const acceptedBytes = await landedAfter(before + pendingBytes.length, jobs + 2);
    expect(fiscalConnection).toHaveBeenCalledTimes(1);
    expect(contains(acceptedBytes, QR_START)).toBe(true);
    fiscalConnection.mockRestore();
  });
});
