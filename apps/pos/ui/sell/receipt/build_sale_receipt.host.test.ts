// Receipt records read back from sales saved by completeSale on the real program: the record as
// a whole, cart lines sold over several batches, the counter's name, the payments and the
// accounts to pay into, the customer's balance, the fiscal block in each state, a reprint, the
// refusals, and the brand lines taken from the page's store.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { eq } from 'drizzle-orm';

import { DomainErrorCode, queryStep, sqlStep, type DomainContext } from '../../data';
import { devices, store } from '../../data/schema';
import { appStore } from '../../kit/store/app_store';
import { loadStoreSettings } from '../../kit/store/store_settings';
import type { SessionUser } from '../../kit/store/session_user';
import { expiryOfMonth } from '../../stock';
import { runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedCustomer, seedFiscalSubmission, seedLedgerEntry, seedSale } from '../../test_support/sale_fixtures';
import { seedBatch, seedPaymentAccount, seedProduct, seedStore, seedUser, type SeededProduct } from '../../test_support/seeds';
import { completeSale } from '../complete_sale';
import type { PaymentInput, SaleInput } from '../sale_input';
import { openShift } from '../shifts/open_shift';
import { buildSaleReceipt, type SaleReceiptOptions } from './build_sale_receipt';
import { receiptBrand } from './receipt_brand';
import type { ReceiptBrand, ReceiptData } from './receipt_data';

const rs = (rupees: number) => rupees * 100;
const BRAND: ReceiptBrand = { storeName: 'Shifa Pharmacy', drugLicenseNo: 'DL-4471', vendorCredit: 'Quorvex by Kelvo · 0300 1234567' };

describe('buildSaleReceipt against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cash: string;
  let wallet: string;
  let card: string;
  let panadol: SeededProduct;
  let brufen: SeededProduct;

  const build = (saleId: string, options?: SaleReceiptOptions) => buildSaleReceipt(ctx, saleId, BRAND, options);
  const on = (deviceId: string) => testContext(ctx.storeId, { clock: ctx.clockMs, deviceId });
  const cashPaid = (amount: number, received: number | null = null): PaymentInput => ({ accountId: cash, amount, received });
  /** Two Brufen tablets (Rs 20) sold by the owner, paid as given. */
  async function sellBrufen(payments: PaymentInput[], extra: Partial<SaleInput> & { customerId?: string; via?: DomainContext } = {}) {
    const { customerId = null, via = ctx, ...rest } = extra;
    const input: SaleInput = { cart: { lines: [{ productId: brufen.id, unitId: brufen.units[0].id, qty: 2 }], customerId }, payments, ...rest };
    return (await completeSale(via, owner, input, null)).sale;
  }
  const setStore = (values: Partial<typeof store.$inferInsert>) => runSteps(ctx, [queryStep(ctx.db.update(store).set(values))]);
  const setSubmission = (saleId: string, status: string, invoiceNo: string | null, qr: string | null, testMode: number) =>
    runSteps(ctx, [
      sqlStep('UPDATE fiscal_submissions SET status = ?, fiscal_invoice_no = ?, qr_payload = ?, test_mode = ? WHERE id = ?', [status, invoiceNo, qr, testMode, `sale:${saleId}`], 1),
    ]);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { name: 'Amna Raza', username: 'amna', role: 'owner', pin: '1111' });
    // Opened on no PC in particular, so that contexts of any device may sell on it.
    await openShift(ctx, owner, { openingCash: 0 });
    cash = String(((await ctx.driver.query("SELECT id FROM payment_accounts WHERE type = 'cash'", [], 'get')).rows as unknown[])[0]);
    wallet = await seedPaymentAccount(ctx, { name: 'JazzCash', accountTitle: 'Amna Raza', accountNo: '0300-1234567', showOnReceipt: true, sortOrder: 3 });
    await seedPaymentAccount(ctx, { name: 'Meezan Bank', type: 'bank', accountTitle: 'Shifa Pharmacy', accountNo: 'PK36MEZN0001', showOnReceipt: true, sortOrder: 2 });
    card = await seedPaymentAccount(ctx, { name: 'Card machine', type: 'card', sortOrder: 1 });
    await seedPaymentAccount(ctx, { name: 'Easypaisa', showOnReceipt: true, isActive: false, sortOrder: 1 });

    panadol = await seedProduct(ctx, { name: 'Panadol 500mg', strength: '500MG', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    for (const month of [5, 3, 4]) {
      await seedBatch(ctx, { product: panadol, packUnit: panadol.units[1], mrpPerPack: rs(50), qty: 8, expiry: expiryOfMonth(month, 2028) });
    }
    brufen = await seedProduct(ctx, { name: 'Brufen', strength: '400mg' });
    await seedBatch(ctx, { product: brufen, mrpPerPack: rs(10), qty: 1_000 });
  });
  afterAll(async () => {
    appStore.setState({ store: null, appInfo: null });
    await fh?.stop();
  });

  it('reads a sale back whole: one line per cart line over its batches, names with their strength, the store and the brand', async () => {
    await setStore({ address: '12 Mall Road, Lahore', phone: '042-111', ntn: '1234567-8', strn: '', receiptFooter: 'Get well soon' });
    const { sale, quote } = await completeSale(
      ctx,
      owner,
      {
        cart: {
          lines: [
            { productId: panadol.id, unitId: panadol.units[1].id, qty: 2, discount: { kind: 'percent', value: 1_000 } },
            { productId: brufen.id, unitId: brufen.units[0].id, qty: 3 },
          ],
          doctorName: 'Dr. Rahim',
        },
        payments: [cashPaid(rs(120), rs(200))],
      },
      null,
    );
    // The fixture's point: two strips come from three batches of eight tablets.
    expect(quote.lines[0].allocations.map((a) => a.qtyBase)).toEqual([8, 8, 4]);

    expect(await build(sale.id)).toEqual<ReceiptData>({
      kind: 'sale',
      duplicate: false,
      storeName: 'Shifa Pharmacy',
      drugLicenseNo: 'DL-4471',
      address: '12 Mall Road, Lahore',
      phone: '042-111',
      ntn: '1234567-8',
      strn: '',
      logo: null,
      footer: 'Get well soon',
      number: sale.invoiceNo,
      originalInvoiceNo: null,
      date: sale.createdAt,
      cashierName: 'Amna Raza',
      counterName: null,
      customerName: null,
      doctorName: 'Dr. Rahim',
      lines: [
        { name: 'Panadol 500mg', qtyText: '2 Strip', amount: rs(100), discount: rs(10), lineTotal: rs(90) },
        { name: 'Brufen 400mg', qtyText: '3 Tablet', amount: rs(30), discount: 0, lineTotal: rs(30) },
      ],
      subtotal: rs(130),
      discount: rs(10),
      tax: 0,
      total: rs(120),
      payments: [{ label: 'Cash', amount: rs(120), received: rs(200), change: rs(80), referenceNo: null }],
      payTo: [],
      customerBalance: null,
      vendorCredit: 'Quorvex by Kelvo · 0300 1234567',
      fiscal: null,
    });
  });

  it('counts the quantity in base units when the first row of a cart line carries none', async () => {
    // Rows as an older sale may have left them: the cart quantity on no row of the line.
    const batchId = String(((await ctx.driver.query('SELECT id FROM batches WHERE product_id = ? LIMIT 1', [panadol.id], 'get')).rows as unknown[])[0]);
    const strip = panadol.units[1].id;
    const old = await seedSale(ctx, {
      cashierId: owner.id,
      lines: [
        { lineGroup: 0, productId: panadol.id, batchId, unitId: strip, qty: 0, qtyBase: 5, amount: rs(25) },
        { lineGroup: 0, productId: panadol.id, batchId, unitId: strip, qty: 0, qtyBase: 3, amount: rs(15) },
      ],
    });
    expect((await build(old.id)).lines).toEqual([{ name: 'Panadol 500mg', qtyText: '8 Tablet', amount: rs(40), discount: 0, lineTotal: rs(40) }]);
  });

  it('names the counter only in a shop that has had more than one PC, retired ones counted', async () => {
    const now = ctx.clock.now();
    const device = (id: string, name: string, kind: 'main' | 'counter', deletedAt: number | null = null) =>
      queryStep(ctx.db.insert(devices).values({ id, storeId: ctx.storeId, name, kind, createdAt: now, updatedAt: now, deletedAt }));
    await runSteps(ctx, [device('pc-main', 'Main PC', 'main')]);
    const onMain = await sellBrufen([cashPaid(rs(20))], { via: on('pc-main') });
    const onGone = await sellBrufen([cashPaid(rs(20))], { via: on('pc-gone') });
    const onNone = await sellBrufen([cashPaid(rs(20))]);
    expect((await build(onMain.id)).counterName).toBeNull();

    await runSteps(ctx, [device('pc-back', 'Back room', 'counter', now)]);
    const names = await Promise.all([onMain, onGone, onNone].map(async (s) => (await build(s.id)).counterName));
    expect(names).toEqual(['Main PC', null, null]);
  });

  it('lists the shown accounts the sale was paid by, every shown account for a credit sale, and the balance only with credit', async () => {
    const ali = await seedCustomer(ctx, { name: 'Ali Raza' });
    await seedLedgerEntry(ctx, { customerId: ali, amount: rs(500) });
    const cases: { why: string; payments: PaymentInput[]; creditAmount?: number; customerId?: string; payTo: string[]; balance: number | null }[] = [
      { why: 'plain cash', payments: [cashPaid(rs(20))], payTo: [], balance: null },
      { why: 'an account not shown', payments: [{ accountId: card, amount: rs(20) }], payTo: [], balance: null },
      { why: 'cash and a shown wallet', payments: [cashPaid(rs(10)), { accountId: wallet, amount: rs(10), referenceNo: 'TX-9' }], payTo: ['JazzCash'], balance: null },
      { why: 'a customer paying in full', payments: [cashPaid(rs(20))], customerId: ali, payTo: [], balance: null },
      { why: 'part on credit', payments: [cashPaid(rs(5))], creditAmount: rs(15), customerId: ali, payTo: ['Meezan Bank', 'JazzCash'], balance: rs(515) },
    ];
    for (const c of cases) {
      const sale = await sellBrufen(c.payments, { creditAmount: c.creditAmount, customerId: c.customerId });
      const receipt = await build(sale.id);
      expect({ why: c.why, payTo: receipt.payTo.map((a) => a.name), balance: receipt.customerBalance }).toEqual({ why: c.why, payTo: c.payTo, balance: c.balance });
    }

    const credit = await build((await sellBrufen([{ accountId: wallet, amount: rs(5), referenceNo: 'TX-10' }], { creditAmount: rs(15), customerId: ali })).id);
    expect(credit).toMatchObject({
      customerName: 'Ali Raza',
      payments: [
        { label: 'JazzCash', amount: rs(5), received: rs(5), change: 0, referenceNo: 'TX-10' },
        { label: 'Credit', amount: rs(15), received: 0, change: 0, referenceNo: null },
      ],
      payTo: [
        { name: 'Meezan Bank', title: 'Shifa Pharmacy', accountNo: 'PK36MEZN0001' },
        { name: 'JazzCash', title: 'Amna Raza', accountNo: '0300-1234567' },
      ],
      customerBalance: rs(530),
    });
  });

  it('prints a fiscal block only for a reporting store, and as accepted only with the number and the QR text', async () => {
    const hour = 3_600_000;
    // Saved before the store reported: no submission row, then one as the worker might leave it.
    const early = await sellBrufen([cashPaid(rs(20))]);
    const unreported = await sellBrufen([cashPaid(rs(20))]);
    await seedFiscalSubmission(ctx, { saleId: early.id, status: 'accepted', fiscalInvoiceNo: 'FBR-1', qrPayload: 'qr:FBR-1', testMode: true });
    expect((await build(early.id)).fiscal).toBeNull();

    await setStore({ fiscalAuthority: 'fbr', fiscalGoLiveAt: ctx.clock.now() + hour });
    const beforeGoLive = await sellBrufen([cashPaid(rs(20))]);
    await setStore({ fiscalGoLiveAt: ctx.clock.now() - hour });
    const live = await sellBrufen([cashPaid(rs(20))]);

    const fiscalOf = async (saleId: string, sandbox?: boolean) => (await build(saleId, { sandbox })).fiscal;
    expect(await fiscalOf(beforeGoLive.id, true)).toBeNull();
    expect(await fiscalOf(unreported.id, true)).toBeNull();
    expect(await fiscalOf(live.id, true)).toEqual({ status: 'pending', sandbox: true });
    expect(await fiscalOf(live.id)).toEqual({ status: 'pending', sandbox: false });

    const states: [status: string, invoiceNo: string | null, qr: string | null, testMode: number, feeOn: boolean, expected: ReceiptData['fiscal']][] = [
      ['accepted', 'FBR-2', null, 0, false, { status: 'pending', sandbox: true }],
      ['accepted', null, 'qr:FBR-2', 0, false, { status: 'pending', sandbox: true }],
      ['rejected', null, null, 0, false, { status: 'pending', sandbox: true }],
      ['accepted', 'FBR-2', 'qr:FBR-2', 1, true, { status: 'accepted', invoiceNo: 'FBR-2', qrPayload: 'qr:FBR-2', serviceFee: 100, sandbox: true }],
      // The acceptance's own mode wins over the caller's sandbox flag.
      ['accepted', 'FBR-2', 'qr:FBR-2', 0, false, { status: 'accepted', invoiceNo: 'FBR-2', qrPayload: 'qr:FBR-2', serviceFee: 0, sandbox: false }],
    ];
    // A fresh sale for each state: the worker never takes back a number once written.
    for (const [status, invoiceNo, qr, testMode, feeOn, expected] of states) {
      const sale = await sellBrufen([cashPaid(rs(20))]);
      await setSubmission(sale.id, status, invoiceNo, qr, testMode);
      await setStore({ fiscalServiceFee: feeOn });
      expect({ status, invoiceNo, qr, fiscal: await fiscalOf(sale.id, true) }).toEqual({ status, invoiceNo, qr, fiscal: expected });
    }

    // A go-live time alone makes the store report.
    await setStore({ fiscalAuthority: null });
    expect(await fiscalOf(early.id)).toEqual({ status: 'accepted', invoiceNo: 'FBR-1', qrPayload: 'qr:FBR-1', serviceFee: 0, sandbox: true });
  });

  it('gives a reprint the first print with the duplicate mark, the balance and the fiscal state of now', async () => {
    await setStore({ fiscalAuthority: 'fbr', fiscalGoLiveAt: ctx.clock.now() - 60_000 });
    const hina = await seedCustomer(ctx, { name: 'Hina' });
    const sale = await sellBrufen([cashPaid(rs(5))], { creditAmount: rs(15), customerId: hina });
    const first = await build(sale.id, { sandbox: false });
    expect(first).toMatchObject({ duplicate: false, customerBalance: rs(15), fiscal: { status: 'pending', sandbox: false } });

    await seedLedgerEntry(ctx, { customerId: hina, amount: -rs(10), type: 'payment' });
    await setSubmission(sale.id, 'accepted', 'FBR-9', 'qr:FBR-9', 0);
    expect(await build(sale.id, { duplicate: true })).toEqual({
      ...first,
      duplicate: true,
      customerBalance: rs(5),
      fiscal: { status: 'accepted', invoiceNo: 'FBR-9', qrPayload: 'qr:FBR-9', serviceFee: 0, sandbox: false },
    });
  });

  it('refuses an unknown or deleted sale, and a sale of a store without its settings row', async () => {
    const deleted = await seedSale(ctx, { cashierId: owner.id, deleted: true });
    for (const saleId of ['no-such-sale', deleted.id]) {
      await expect(build(saleId)).rejects.toMatchObject({ code: DomainErrorCode.NOT_FOUND, message: 'Sale not found' });
    }
    const elsewhere = testContext(`${ctx.storeId}-restored`, { clock: ctx.clockMs });
    const orphan = await seedSale(elsewhere, { cashierId: owner.id });
    await expect(buildSaleReceipt(elsewhere, orphan.id, BRAND)).rejects.toMatchObject({ code: DomainErrorCode.NOT_FOUND, message: 'Store settings are missing' });
  });

  it("receiptBrand takes the shop's name and licence from the page's store, empty when unset, and the credit line once the app information is in", async () => {
    expect(receiptBrand()).toEqual({ storeName: '', drugLicenseNo: '', vendorCredit: 'Quorvex by Kelvo' });

    // A store whose name and licence number were never entered.
    appStore.getState().setStore(await loadStoreSettings(ctx));
    expect(receiptBrand()).toEqual({ storeName: '', drugLicenseNo: '', vendorCredit: 'Quorvex by Kelvo' });

    await runSteps(ctx, [
      queryStep(ctx.db.update(store).set({ storeName: 'Shifa Pharmacy', drugLicenseNo: 'DL-4471' }).where(eq(store.storeId, ctx.storeId)), 1),
    ]);
    appStore.getState().setStore(await loadStoreSettings(ctx));
    appStore.getState().setAppInfo({ vendorCredit: 'Made by Kelvo · 0300 7654321', vendorWhatsapp: '', version: '1.0.0', machineId: 'M1', ownerWebUrl: '' });
    expect(receiptBrand()).toEqual({ storeName: 'Shifa Pharmacy', drugLicenseNo: 'DL-4471', vendorCredit: 'Made by Kelvo · 0300 7654321' });
  });
});
