// Saving a sale against the real program: the rows of one plan and their one time, credit,
// change, discount approval, the bill-only counter, the audit details as stored, every refusal
// leaving every table as it was, a sale sent twice, and PCs racing for the last units and for
// invoice numbers.
import { eq } from 'drizzle-orm';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DomainErrorCode, queryStep, ServiceCallError, sqlStep, type DomainContext } from '../data';
import { devices, heldCarts, products } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { expiryOfMonth } from '../stock';
import { auditRows, rowsOf, runSteps, startFrameHost, tableCounts, testClock, testContext, type FrameHost, type TestContext, type TestContextOptions } from '../test_support/frame_host';
import { saleSteps, seedCustomer } from '../test_support/sale_fixtures';
import { seedBatch, seedPaymentAccount, seedProduct, seedStore, seedUser, type SeededProduct } from '../test_support/seeds';
import { createBarrier, type WrapDriverOptions } from '../test_support/wrap_driver';
import { completeSale, type CompletedSale } from './complete_sale';
import { includedTax } from '../kit/money/money';
import type { PaymentInput, SaleInput } from './sale_input';
import { openShift } from './shifts/open_shift';

const rs = (rupees: number) => rupees * 100;
const STOCK_CHANGED = 'Stock changed while completing the sale. Check the cart and try again.';

describe('completeSale against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let cash: string;
  let card: string;
  let shiftId: string;
  let productCount = 0;

  const batchesSent = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const on = (options: TestContextOptions) => testContext(ctx.storeId, { clock: ctx.clockMs, ...options });
  const recorded = (options: TestContextOptions & { wrap: WrapDriverOptions }) => testContext(ctx.storeId, { clock: ctx.clockMs, ...options });
  const setStore = (column: string, value: unknown) => runSteps(ctx, [sqlStep(`UPDATE store SET ${column} = ? WHERE id = ?`, [value, ctx.storeId], 1)]);

  /** A product sold by the tablet from one batch, MRP per tablet. */
  async function stocked(qty: number, mrpRupees: number, name = `Product ${++productCount}`): Promise<SeededProduct> {
    const product = await seedProduct(ctx, { name });
    await seedBatch(ctx, { product, mrpPerPack: rs(mrpRupees), qty });
    return product;
  }
  const line = (product: SeededProduct, qty: number) => ({ productId: product.id, unitId: product.units[0].id, qty });
  const cashPaid = (amount: number, received?: number): PaymentInput => ({ accountId: cash, amount, received: received ?? null });
  const sell = (input: SaleInput, options: { as?: SessionUser; approver?: SessionUser | null; via?: DomainContext } = {}) =>
    completeSale(options.via ?? ctx, options.as ?? cashier, input, options.approver ?? null);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', name: 'Sara', role: 'cashier', pin: '2222' });
    cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0][0]);
    card = await seedPaymentAccount(ctx, { name: 'Card machine', type: 'card' });
    // Opened without a PC of its own, so every test context below may sell on it.
    shiftId = (await openShift(ctx, cashier, { openingCash: 0 })).id;
    await openShift(ctx, owner, { openingCash: 0 });
    const now = ctx.clock.now();
    await runSteps(ctx, [
      queryStep(ctx.db.insert(devices).values({ id: 'pc-bill', storeId: ctx.storeId, name: 'Counter 3', kind: 'counter', billOnly: true, createdAt: now, updatedAt: now })),
    ]);
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('writes one line and one movement per batch, the payments, the end of the autosave cart, the clock mark and the audit row, all at one time', async () => {
    const product = await seedProduct(ctx, { name: 'Augmentin', taxBps: 1_700 });
    const batches = [];
    for (const month of [8, 6, 7]) batches.push(await seedBatch(ctx, { product, mrpPerPack: rs(10), qty: 4, expiry: expiryOfMonth(month, 2027) }));
    const [august, june, july] = batches;
    const syrup = await stocked(10, 25, 'Calpol');
    const heldCartId = ctx.ids.newId();
    await runSteps(ctx, [
      queryStep(ctx.db.insert(heldCarts).values({ id: heldCartId, storeId: ctx.storeId, cashierId: cashier.id, payload: '{}', isAutosave: true, createdAt: 1, updatedAt: 1 })),
    ]);
    // A clock that moves on every reading: only one reading may reach the rows.
    const ticking = { ms: ctx.clockMs.ms + 60_000, now() { return this.ms++; } };
    const via = testContext(ctx.storeId, { clock: ticking });

    const { sale, quote, change } = await sell(
      { cart: { lines: [line(product, 10), line(syrup, 2)], doctorName: ' Dr. Rahim ' }, payments: [cashPaid(rs(150))], heldCartId },
      { via },
    );
    const at = sale.createdAt;
    expect(sale).toMatchObject({
      invoiceNo: 'INV-2026-000001',
      customerId: null,
      cashierId: cashier.id,
      shiftId,
      doctorName: 'Dr. Rahim',
      subtotal: rs(150),
      discount: 0,
      tax: quote.tax,
      total: rs(150),
      approvedBy: null,
      fbrStatus: null,
      fbrInvoiceNo: null,
      deviceId: null,
      updatedAt: at,
      deletedAt: null,
    });
    expect(change).toBe(0);

    const lineRows = await rowsOf(
      ctx,
      'SELECT line_group, batch_id, unit_id, qty, qty_base, pack_price, amount, discount, tax, tax_bps, line_total, unit_cost_base, created_at, updated_at FROM sale_lines WHERE sale_id = ? ORDER BY rowid',
      [sale.id],
    );
    const taxOf = (amount: number) => includedTax(amount, 1_700);
    const tablet = product.units[0].id;
    expect(lineRows).toEqual([
      [0, june.id, tablet, 10, 4, rs(10), rs(40), 0, taxOf(rs(40)), 1_700, rs(40), 700_000, at, at],
      [0, july.id, tablet, 0, 4, rs(10), rs(40), 0, taxOf(rs(40)), 1_700, rs(40), 700_000, at, at],
      [0, august.id, tablet, 0, 2, rs(10), rs(20), 0, taxOf(rs(20)), 1_700, rs(20), 700_000, at, at],
      [1, quote.lines[1].allocations[0].batchId, syrup.units[0].id, 2, 2, rs(25), rs(50), 0, 0, 0, rs(50), 700_000, at, at],
    ]);
    expect(await rowsOf(ctx, 'SELECT batch_id, qty_base, type, ref_type, user_id, created_at FROM stock_movements WHERE ref_id = ? ORDER BY rowid', [sale.id])).toEqual([
      [june.id, -4, 'sale', 'sale', cashier.id, at],
      [july.id, -4, 'sale', 'sale', cashier.id, at],
      [august.id, -2, 'sale', 'sale', cashier.id, at],
      [quote.lines[1].allocations[0].batchId, -2, 'sale', 'sale', cashier.id, at],
    ]);
    const balances = new Map((await rowsOf(ctx, 'SELECT batch_id, qty_on_hand FROM batch_balances')).map(([id, qty]) => [id, qty]));
    expect([june, july, august].map((b) => balances.get(b.id))).toEqual([0, 0, 2]);
    expect(await rowsOf(ctx, 'SELECT payment_account_id, amount, received, change, reference_no, created_at FROM sale_payments WHERE sale_id = ?', [sale.id])).toEqual([
      [cash, rs(150), rs(150), 0, '', at],
    ]);

    // The one reading is the sale's time everywhere, and its year numbers the invoice.
    expect(await rowsOf(ctx, 'SELECT deleted_at, updated_at FROM held_carts WHERE id = ?', [heldCartId])).toEqual([[at, at]]);
    expect(await rowsOf(ctx, "SELECT value FROM app_meta WHERE key = 'last_seen_at'")).toEqual([[String(at)]]);
    expect(await rowsOf(ctx, "SELECT user_id, approved_by, entity, entity_id, created_at FROM audit_log WHERE action = 'sales.completed'")).toEqual([
      [cashier.id, null, 'sales', sale.id, at],
    ]);
    expect((await auditRows(ctx, 'sales.completed'))[0].details).toEqual({ total: rs(150), discount: 0, lines: 2, credit: 0, invoiceNo: sale.invoiceNo });
    expect(await rowsOf(ctx, "SELECT next_value FROM sequences WHERE name = 'invoice:INV' AND year = 2026")).toEqual([[2]]);
    expect(ticking.ms).toBeGreaterThan(at + 1);
  });

  it('puts credit on the customer\'s account beside the cash paid', async () => {
    const product = await stocked(50, 10);
    const bilal = await seedCustomer(ctx, { name: 'Bilal' });
    const { sale } = await sell({ cart: { lines: [line(product, 50)], customerId: bilal }, payments: [cashPaid(rs(300))], creditAmount: rs(200) });

    expect(sale).toMatchObject({ customerId: bilal, total: rs(500) });
    expect(await rowsOf(ctx, 'SELECT payment_account_id, amount, received, change, reference_no FROM sale_payments WHERE sale_id = ? ORDER BY rowid', [sale.id])).toEqual([
      [cash, rs(300), rs(300), 0, ''],
      [null, rs(200), 0, 0, ''],
    ]);
    expect(await rowsOf(ctx, 'SELECT amount, type, ref_type, ref_id, user_id, created_at FROM customer_ledger WHERE customer_id = ?', [bilal])).toEqual([
      [rs(200), 'sale_credit', 'sale', sale.id, cashier.id, sale.createdAt],
    ]);
    const audit = (await auditRows(ctx, 'sales.completed')).find((r) => r.entityId === sale.id);
    expect(audit).toMatchObject({ userId: cashier.id, details: { total: rs(500), lines: 1, credit: rs(200) } });
  });

  it('gives change from the cash received; other accounts take exactly their amount', async () => {
    const product = await stocked(10, 84);
    const { sale, change } = await sell({
      cart: { lines: [line(product, 10)] },
      payments: [{ accountId: card, amount: rs(200), received: rs(500), referenceNo: 'TX-1' }, cashPaid(rs(640), rs(1_000))],
    });
    expect(change).toBe(rs(360));
    expect(await rowsOf(ctx, 'SELECT payment_account_id, amount, received, change, reference_no FROM sale_payments WHERE sale_id = ? ORDER BY rowid', [sale.id])).toEqual([
      [card, rs(200), rs(200), 0, 'TX-1'],
      [cash, rs(640), rs(1_000), rs(360), ''],
    ]);
  });

  it("asks for the owner above the cashier's stored limit, and records who approved", async () => {
    const product = await stocked(100, 100);
    await runSteps(ctx, [sqlStep('UPDATE users SET max_discount_bps = 500 WHERE id = ?', [cashier.id], 1)]);
    // The session still carries a higher limit: the stored one counts.
    const signedIn = { ...cashier, maxDiscountBps: 10_000 };
    const offBy = (rupees: number): SaleInput => ({
      cart: { lines: [line(product, 10)], invoiceDiscount: { kind: 'amount', value: rs(rupees) } },
      payments: [cashPaid(rs(1_000 - rupees))],
    });
    try {
      const before = batchesSent();
      for (const approver of [null, cashier]) {
        await expect(sell(offBy(60), { as: signedIn, approver })).rejects.toMatchObject({
          code: DomainErrorCode.APPROVAL_REQUIRED,
          message: 'This discount needs the owner\u2019s approval',
        });
      }
      expect(batchesSent()).toBe(before);

      const approved = await sell(offBy(60), { as: signedIn, approver: owner });
      expect(approved.sale).toMatchObject({ approvedBy: owner.id, subtotal: rs(1_000), discount: rs(60), total: rs(940) });
      expect((await auditRows(ctx, 'sales.completed')).find((r) => r.entityId === approved.sale.id)).toMatchObject({ userId: cashier.id, approvedBy: owner.id });
      // At the limit, and the owner's own discount: nobody approves, an approver given is not recorded.
      expect((await sell(offBy(50), { as: signedIn, approver: owner })).sale.approvedBy).toBeNull();
      expect((await sell(offBy(600), { as: owner })).sale.approvedBy).toBeNull();
    } finally {
      await runSteps(ctx, [sqlStep('UPDATE users SET max_discount_bps = 0 WHERE id = ?', [cashier.id], 1)]);
    }
  });

  it('takes only cash on a bill-only counter', async () => {
    const counter = on({ deviceId: 'pc-bill' });
    const product = await stocked(10, 10);
    const bilal = await seedCustomer(ctx, { name: 'Bilal' });
    const before = batchesSent();
    for (const input of [
      { cart: { lines: [line(product, 1)] }, payments: [{ accountId: card, amount: rs(10), referenceNo: 'TX-2' }] },
      { cart: { lines: [line(product, 1)], customerId: bilal }, payments: [], creditAmount: rs(10) },
    ]) {
      await expect(sell(input, { via: counter })).rejects.toMatchObject({
        code: DomainErrorCode.VALIDATION,
        message: 'This counter only makes bills; the payment is taken at the cashier desk',
      });
    }
    expect(batchesSent()).toBe(before);
    const { sale } = await sell({ cart: { lines: [line(product, 1)] }, payments: [cashPaid(rs(10))] }, { via: counter });
    expect(sale.deviceId).toBe('pc-bill');
  });

  it('stores the audit details in their order, with the rounding only when the bill was rounded', async () => {
    const product = await stocked(10, 126);
    /** Sells the Rs 126 tablet for `paid`; answers the sale and its audit details as stored. */
    const saleFor = async (paid: number, roundDown = false) => {
      const { sale } = await sell({ cart: { lines: [line(product, 1)], roundDown }, payments: [cashPaid(rs(paid))] });
      const [[details]] = await rowsOf(ctx, "SELECT details FROM audit_log WHERE action = 'sales.completed' AND entity_id = ?", [sale.id]);
      return { sale, details };
    };
    const plain = await saleFor(126);
    expect(plain.details).toBe(JSON.stringify({ total: rs(126), discount: 0, lines: 1, credit: 0, invoiceNo: plain.sale.invoiceNo }));

    await setStore('round_totals', 1);
    try {
      const up = await saleFor(130);
      expect(up.sale).toMatchObject({ subtotal: rs(126), discount: -400, total: rs(130) });
      expect(up.details).toBe(JSON.stringify({ total: rs(130), discount: -400, rounding: 400, roundedDown: 0, lines: 1, credit: 0, invoiceNo: up.sale.invoiceNo }));
      const down = await saleFor(120, true);
      expect(down.details).toBe(JSON.stringify({ total: rs(120), discount: 600, rounding: -600, roundedDown: 1, lines: 1, credit: 0, invoiceNo: down.sale.invoiceNo }));
    } finally {
      await setStore('round_totals', 0);
    }
  });

  it('refuses in the order of its checks, each time leaving every table as it was and sending no plan', async () => {
    const product = await stocked(1_000, 10, 'Panadol');
    const brufen = await stocked(5, 10, 'Brufen');
    const retired = await stocked(10, 10, 'Retired');
    await runSteps(ctx, [queryStep(ctx.db.update(products).set({ isActive: false }).where(eq(products.id, retired.id)))]);
    const kamran = await seedCustomer(ctx, { name: 'Kamran', isActive: false });
    const oldWallet = await seedPaymentAccount(ctx, { name: 'Old wallet', isActive: false });
    const easypaisa = await seedPaymentAccount(ctx, { name: 'Easypaisa', requireReference: true });
    const noShift = await seedUser(ctx, { username: 'hina', name: 'Hina', role: 'cashier', pin: '3333' });
    const roamer = await seedUser(ctx, { username: 'ali', name: 'Ali', role: 'cashier', pin: '4444' });
    await openShift(on({ deviceId: 'pc-a' }), roamer, { openingCash: 0 });
    await runSteps(ctx, [sqlStep('UPDATE users SET max_discount_bps = 500 WHERE id = ?', [cashier.id], 1)]);
    const saved = await sell({ cart: { lines: [line(product, 10)] }, payments: [cashPaid(rs(100))], saleId: 'sale-saved' });

    const good = { cart: { lines: [line(product, 10)] }, payments: [cashPaid(rs(100))] } satisfies SaleInput;
    const field = (name: string, message: string) => ({ code: 'VALIDATION', details: { fieldErrors: { [name]: [message] } } });
    const refused = (message: string) => ({ code: 'VALIDATION', message });
    type Case = [string, SaleInput, Record<string, unknown>, { as?: SessionUser; via?: DomainContext; approver?: SessionUser }?];
    const cases: Case[] = [
      ['an input that fails the schema', { ...good, payments: [cashPaid(0)] }, { ...field('payments', 'Enter an amount'), message: 'Please correct the highlighted fields' }],
      ['no lines', { cart: { lines: [] }, payments: [] }, refused('Add at least one item')],
      [
        'a sale saved before',
        { ...good, saleId: 'sale-saved' },
        { code: 'SALE_ALREADY_SAVED', message: `This sale was already saved as ${saved.sale.invoiceNo}`, details: { saleId: 'sale-saved', invoiceNo: saved.sale.invoiceNo } },
        // Checked before the clock.
        { via: on({ problem: 'The clock is wrong' }) },
      ],
      ['a wrong clock', good, { code: 'CLOCK_WRONG', message: 'The clock is wrong' }, { via: on({ problem: 'The clock is wrong' }) }],
      [
        'a clock set back before the last sale',
        good,
        { code: 'CLOCK_CHANGED' },
        { via: testContext(ctx.storeId, { clock: testClock(ctx.clockMs.ms - 86_400_000) }) },
      ],
      // Before the shortage and the product no longer sold of the same cart, whose quote is read meanwhile.
      [
        'no open shift',
        { ...good, cart: { lines: [line(brufen, 6), line(retired, 1)] } },
        { code: 'NO_OPEN_SHIFT', message: 'Open a shift before selling' },
        { as: noShift },
      ],
      ['a shift on another PC', good, { code: 'SHIFT_ON_OTHER_DEVICE', details: { deviceId: 'pc-a', deviceName: 'another PC' } }, { as: roamer, via: on({ deviceId: 'pc-b' }) }],
      ['a product no longer sold', { ...good, cart: { lines: [line(retired, 1)] } }, refused('A product in the cart is no longer available')],
      // Before the payments, which do not add up either.
      [
        'too little stock',
        { ...good, cart: { lines: [line(product, 1), line(brufen, 6)] } },
        { code: 'INSUFFICIENT_STOCK', message: 'Only 5 Tablet of Brufen in stock', details: { productId: brufen.id, available: 5 } },
      ],
      [
        'a discount above the limit',
        { cart: { lines: [line(product, 10)], invoiceDiscount: { kind: 'percent', value: 600 } }, payments: [cashPaid(rs(94))] },
        { code: 'APPROVAL_REQUIRED' },
      ],
      ['payments that do not add up', { ...good, payments: [cashPaid(rs(60))], creditAmount: rs(30) }, refused('Payments add up to Rs 90, but the total is Rs 100')],
      // Before the unknown account, read meanwhile.
      [
        'an unknown customer',
        { cart: { ...good.cart, customerId: 'customer-gone' }, payments: [cashPaid(rs(50)), { accountId: 'account-gone', amount: rs(50) }] },
        refused('Customer not found'),
      ],
      ['credit without a customer', { ...good, payments: [cashPaid(rs(40))], creditAmount: rs(60) }, refused('Choose a customer to sell on credit')],
      ['credit to an inactive customer', { cart: { ...good.cart, customerId: kamran }, payments: [], creditAmount: rs(100) }, refused("Kamran's account is inactive")],
      [
        'a card on a bill-only counter',
        { ...good, payments: [{ accountId: card, amount: rs(100), referenceNo: 'TX' }] },
        refused('This counter only makes bills; the payment is taken at the cashier desk'),
        { via: on({ deviceId: 'pc-bill' }) },
      ],
      ['an unknown account', { ...good, payments: [cashPaid(rs(50)), { accountId: 'account-gone', amount: rs(50) }] }, refused('Choose an active payment account')],
      ['an inactive account', { ...good, payments: [{ accountId: oldWallet, amount: rs(100) }] }, refused('Choose an active payment account')],
      [
        'a missing transaction ID',
        { ...good, payments: [{ accountId: easypaisa, amount: rs(100), referenceNo: '  ' }] },
        { ...field('referenceNo', 'Enter the transaction ID'), message: 'Enter the Easypaisa transaction ID' },
      ],
      ['too little cash', { ...good, payments: [cashPaid(rs(100), rs(50))] }, refused('Cash received is less than Rs 100')],
    ];

    try {
      const counts = await tableCounts(ctx);
      const sent = batchesSent();
      for (const [name, input, want, options] of cases) await expect(sell(input, options), name).rejects.toMatchObject(want);
      expect(batchesSent()).toBe(sent);
      expect(await tableCounts(ctx)).toEqual(counts);
    } finally {
      await runSteps(ctx, [sqlStep('UPDATE users SET max_discount_bps = 0 WHERE id = ?', [cashier.id], 1)]);
    }
  });

  it('never saves a sale twice: a second try is told the first number, before or after it sends its plan', async () => {
    const product = await stocked(100, 10);
    const input = (saleId: string): SaleInput => ({ cart: { lines: [line(product, 1)] }, payments: [cashPaid(rs(10))], saleId });
    const first = await sell(input('try-1'));
    const again = recorded({ wrap: {} });
    await expect(sell(input(' try-1 '), { via: again })).rejects.toMatchObject({
      code: 'SALE_ALREADY_SAVED',
      message: `This sale was already saved as ${first.sale.invoiceNo}`,
      details: { saleId: 'try-1', invoiceNo: first.sale.invoiceNo },
    });
    expect(again.driver.counts.batch).toBe(0);

    // The first try's plan lands while the second is past its lookup: the sale's id refuses the second plan whole.
    const racing = recorded({ wrap: { inject: [{ batch: 1, when: 'before', plan: saleSteps(ctx, { id: 'try-2', cashierId: cashier.id }).steps }] } });
    const before = await tableCounts(ctx);
    const failure = await sell(input('try-2'), { via: racing }).catch((error: unknown) => error);
    const [[savedAs]] = await rowsOf(ctx, 'SELECT invoice_no FROM sales WHERE id = ?', ['try-2']);
    expect(failure).toMatchObject({ code: 'SALE_ALREADY_SAVED', message: `This sale was already saved as ${savedAs}`, details: { saleId: 'try-2', invoiceNo: savedAs } });
    expect(racing.driver.counts.batch).toBe(1);
    // Only the other try's sale row stayed: no line, movement or payment of the refused plan.
    const after = await tableCounts(ctx);
    expect(after.sales).toBe(before.sales + 1);
    for (const table of ['sale_lines', 'stock_movements', 'sale_payments']) expect(after[table], table).toBe(before[table]);

    // Any other failure of the plan reaches the screen as it came.
    const lost = new ServiceCallError('LAN_OUTCOME_UNKNOWN', 'the main PC did not answer');
    await expect(sell(input('try-3'), { via: recorded({ wrap: { inject: [{ batch: 1, when: 'before', fail: lost }] } }) })).rejects.toBe(lost);
  });

  it('lets one of two counters selling the last 5 units through; the other is told the stock changed, and the number has no gap', async () => {
    const product = await stocked(5, 10, 'Zyrtec');
    const barrier = createBarrier(2);
    // Both have quoted the 5 units before either plan is sent.
    const [a, b] = ['pc-a', 'pc-b'].map((deviceId) => recorded({ deviceId, wrap: { hold: { barrier, calls: 'batch' } } }));
    const lastFive: SaleInput = { cart: { lines: [line(product, 5)] }, payments: [cashPaid(rs(50))] };
    const results = await Promise.allSettled([a, b].map((via) => sell(lastFive, { via })));

    const won = results.find((r) => r.status === 'fulfilled');
    const lost = results.find((r) => r.status === 'rejected');
    expect(lost?.reason).toMatchObject({ code: 'INSUFFICIENT_STOCK', message: STOCK_CHANGED, details: { stockChanged: true } });
    expect(a.driver.counts.batch + b.driver.counts.batch).toBe(2);
    expect(await rowsOf(ctx, 'SELECT count(*) FROM sale_lines WHERE product_id = ?', [product.id])).toEqual([[1]]);

    await expect(sell(lastFive)).rejects.toMatchObject({ code: 'INSUFFICIENT_STOCK', message: 'Only 0 Tablet of Zyrtec in stock', details: { available: 0 } });
    const next = await sell({ cart: { lines: [line(await stocked(1, 10), 1)] }, payments: [cashPaid(rs(10))] });
    const serial = (invoiceNo: string) => Number(invoiceNo.split('-')[2]);
    expect(serial(next.sale.invoiceNo)).toBe(serial((won as PromiseFulfilledResult<CompletedSale>).value.sale.invoiceNo) + 1);
  });

  it('numbers ten sales sent at once from two PCs one after the other', async () => {
    const product = await stocked(100, 10);
    const pcs = [on({ deviceId: 'pc-a' }), on({ deviceId: 'pc-b' })];
    const saved = await Promise.all(
      Array.from({ length: 10 }, (_, i) => sell({ cart: { lines: [line(product, 1)] }, payments: [cashPaid(rs(10))] }, { via: pcs[i % 2] })),
    );
    const serials = saved.map((s) => Number(s.sale.invoiceNo.split('-')[2])).sort((x, y) => x - y);
    expect(serials).toEqual(Array.from({ length: 10 }, (_, i) => serials[0] + i));
  });

  it('leaves the shift out when the store does not use shifts, and queues the sale for a tax authority', async () => {
    const product = await stocked(10, 10);
    const hina = await seedUser(ctx, { username: 'hina2', name: 'Hina', role: 'cashier', pin: '5555' });
    await setStore('use_shifts', 0);
    await setStore('fiscal_authority', 'fbr');
    try {
      const { sale } = await sell({ cart: { lines: [line(product, 1)] }, payments: [cashPaid(rs(10))] }, { as: hina });
      expect(sale.shiftId).toBeNull();
      expect(await rowsOf(ctx, 'SELECT doc_type, doc_id, authority FROM fiscal_submissions WHERE id = ?', [`sale:${sale.id}`])).toEqual([['sale', sale.id, 'fbr']]);
    } finally {
      await setStore('fiscal_authority', null);
      await setStore('use_shifts', 1);
    }
  });
});
