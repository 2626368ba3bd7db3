// The reads of saved sales against the real program: one sale with all its details, the
// lookups by id and by number, the customer's balance, the owner who may approve, and the
// sales list with every filter and its count.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { createQueryBuilder, DomainErrorCode, sqlStep } from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedCustomer, seedFiscalSubmission, seedLedgerEntry, seedSale, seedSaleReturn, type SeededSale } from '../test_support/sale_fixtures';
import { seedBatch, seedPaymentAccount, seedProduct, seedStore, seedUser } from '../test_support/seeds';
import { expiryOfMonth } from '../stock';
import { customerBalance } from './customer_balance';
import { verifyOwnerApprover } from './owner_approver';
import { loadSaleDetail } from './sale_detail';
import { countSales, listSales, type SaleFilter } from './sale_list';
import { assertSaleNotSaved, findSaleById, findSaleByInvoice } from './sale_reads';

describe('sale reads against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let sara: SessionUser;
  let bilal: SessionUser;
  let owner: SessionUser;
  let aliId: string;
  /** The store's first sale: three lines in two groups, three payments, a customer and returns. */
  let full: SeededSale;
  let deleted: SeededSale;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    sara = await seedUser(ctx, { name: 'Sara Khan', username: 'sara', role: 'cashier', pin: '1234' });
    bilal = await seedUser(ctx, { name: 'Bilal Ahmed', username: 'bilal', role: 'cashier', pin: '2345' });
    owner = await seedUser(ctx, { name: 'Amna Raza', username: 'amna', role: 'owner', pin: '1111' });

    const panadol = await seedProduct(ctx, { name: 'Panadol', strength: '500mg', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    // A syrup whose base unit was removed: its lines count in the unit they were sold by.
    const syrup = await seedProduct(ctx, { name: 'Calpol', units: [{ name: 'Bottle', factor: 100, isBase: false }, { name: 'ml', factor: 1, deleted: true }] });
    const [strip, bottle] = [panadol.units[1].id, syrup.units[0].id];
    const late = await seedBatch(ctx, { product: panadol, batchNo: 'LATE', expiry: expiryOfMonth(6, 2028) });
    const early = await seedBatch(ctx, { product: panadol, batchNo: 'EARLY', expiry: expiryOfMonth(3, 2027) });
    const syrupBatch = await seedBatch(ctx, { product: syrup, batchNo: 'SY-1' });
    const { rows } = await ctx.driver.query("SELECT id FROM payment_accounts WHERE name = 'Cash'", [], 'get');
    const cashId = String((rows as unknown[])[0]);
    const walletId = await seedPaymentAccount(ctx, { name: 'JazzCash', accountTitle: 'Amna Raza', accountNo: '0300-1234567', showOnReceipt: true });

    aliId = await seedCustomer(ctx, { name: 'Ali Raza' });
    full = await seedSale(ctx, {
      cashierId: sara.id,
      customerId: aliId,
      // Given out of order: the detail orders them by group, then by batch expiry.
      lines: [
        { id: 'line-syrup', lineGroup: 1, productId: syrup.id, batchId: syrupBatch.id, unitId: bottle, qtyBase: 100, amount: 25_000 },
        { id: 'line-late', lineGroup: 0, productId: panadol.id, batchId: late.id, unitId: strip, qty: 2, qtyBase: 15, amount: 15_000 },
        { id: 'line-early', lineGroup: 0, productId: panadol.id, batchId: early.id, unitId: strip, qty: 0, qtyBase: 5, amount: 5_000 },
      ],
      payments: [
        { id: 'pay-1', accountId: cashId, amount: 30_000, received: 50_000, change: 20_000 },
        { id: 'pay-2', accountId: walletId, amount: 5_000, referenceNo: 'TX-1' },
        { id: 'pay-3', accountId: null, amount: 10_000 },
      ],
    });
    await seedLedgerEntry(ctx, { customerId: aliId, amount: 10_000, type: 'sale_credit', refType: 'sale', refId: full.id });
    await seedLedgerEntry(ctx, { customerId: aliId, amount: 5_000, type: 'adjustment', refType: 'opening_balance' });
    await seedLedgerEntry(ctx, { customerId: await seedCustomer(ctx, { name: 'Hina' }), amount: 70_000 });
    const back = (qtyBase: number, amount: number) => ({ saleLineId: 'line-early', batchId: early.id, qtyBase, amount });
    await seedSaleReturn(ctx, { saleId: full.id, userId: sara.id, approvedBy: owner.id, lines: [back(2, 2_000), back(1, 1_000)] });
    await seedSaleReturn(ctx, { saleId: full.id, userId: sara.id, approvedBy: owner.id, lines: [back(1, 1_000)], deleted: true });
    deleted = await seedSale(ctx, { cashierId: sara.id, deleted: true });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('loads a sale with its lines, payments, customer balance, cashier and live returns', async () => {
    const detail = await loadSaleDetail(ctx, full.id);
    expect(detail.sale).toMatchObject({ id: full.id, invoiceNo: 'INV-2026-000001', subtotal: 45_000, total: 45_000, customerId: aliId });
    expect(detail.lines.map(({ id, unitName, unitFactor, baseUnitName, batchNo, returnedQtyBase, returnedAmount }) => [id, unitName, unitFactor, baseUnitName, batchNo, returnedQtyBase, returnedAmount])).toEqual([
      ['line-early', 'Strip', 10, 'Tablet', 'EARLY', 3, 3_000],
      ['line-late', 'Strip', 10, 'Tablet', 'LATE', 0, 0],
      ['line-syrup', 'Bottle', 100, 'Bottle', 'SY-1', 0, 0],
    ]);
    expect(detail.lines[0]).toMatchObject({ productName: 'Panadol', strength: '500mg', lineGroup: 0, qty: 0, qtyBase: 5, expiry: expiryOfMonth(3, 2027) });
    expect(detail.payments.map(({ id, amount, received, change, referenceNo, accountName, accountType, accountTitle, accountNo, showOnReceipt }) => ({ id, amount, received, change, referenceNo, accountName, accountType, accountTitle, accountNo, showOnReceipt }))).toEqual([
      { id: 'pay-1', amount: 30_000, received: 50_000, change: 20_000, referenceNo: '', accountName: 'Cash', accountType: 'cash', accountTitle: '', accountNo: '', showOnReceipt: false },
      { id: 'pay-2', amount: 5_000, received: 5_000, change: 0, referenceNo: 'TX-1', accountName: 'JazzCash', accountType: 'wallet', accountTitle: 'Amna Raza', accountNo: '0300-1234567', showOnReceipt: true },
      { id: 'pay-3', amount: 10_000, received: 0, change: 0, referenceNo: '', accountName: null, accountType: null, accountTitle: '', accountNo: '', showOnReceipt: false },
    ]);
    expect(detail.customer).toMatchObject({ id: aliId, name: 'Ali Raza', balance: 15_000 });
    expect(detail.cashierName).toBe('Sara Khan');
    expect(detail.returns.map((r) => [r.amount, r.deletedAt])).toEqual([[3_000, null]]);
  });

  // A caller that has just saved the sale hands in its row's read and the ids it saved it with;
  // the detail is the same whatever it hands in, and is read in one round when the ids are right.
  it.each<[string, () => { cashierId: string; customerId: string | null } | undefined, boolean, number]>([
    ['nothing', () => undefined, false, 2],
    ['its row read', () => undefined, true, 2],
    ['its row read and the ids it names', () => ({ cashierId: sara.id, customerId: aliId }), true, 1],
    ['another cashier and no customer', () => ({ cashierId: bilal.id, customerId: null }), true, 2],
  ])('loads the same sale when handed %s', async (_name, expected, withRow, rounds) => {
    // A read's round: one more than the last round any answer had come back from when it was sent.
    const watched = testContext(ctx.storeId);
    const { driver } = watched;
    let [answered, last] = [0, 0];
    watched.driver = {
      ...driver,
      async query(sql, params, method) {
        const round = answered + 1;
        last = Math.max(last, round);
        const answer = await driver.query(sql, params, method);
        answered = Math.max(answered, round);
        return answer;
      },
    };
    watched.db = createQueryBuilder(watched.driver);
    const plain = await loadSaleDetail(ctx, full.id);
    expect(await loadSaleDetail(watched, full.id, { sale: withRow ? findSaleById(watched, full.id) : undefined, expected: expected() })).toEqual(plain);
    expect(last).toBe(rounds);
  });

  it('loads a sale without customer or known cashier, and refuses unknown and deleted sales', async () => {
    const bare = await seedSale(ctx, { cashierId: 'retired-user' });
    expect(await loadSaleDetail(ctx, bare.id)).toMatchObject({ lines: [], payments: [], customer: null, cashierName: '', returns: [] });
    for (const id of ['no-such-sale', deleted.id]) {
      await expect(loadSaleDetail(ctx, id)).rejects.toMatchObject({ code: DomainErrorCode.NOT_FOUND, message: 'Sale not found' });
    }
  });

  it("sums a customer's ledger entries as the balance, 0 without any", async () => {
    expect(await customerBalance(ctx, aliId)).toBe(15_000);
    expect(await customerBalance(ctx, await seedCustomer(ctx, { name: 'Zara' }))).toBe(0);
  });

  it('finds a sale by its number as typed, and by id with deleted sales included', async () => {
    expect((await findSaleByInvoice(ctx, ' inv-2026-000001 '))?.id).toBe(full.id);
    for (const text of ['', '   ', 'INV-2026-999999', deleted.invoiceNo]) expect(await findSaleByInvoice(ctx, text)).toBeNull();
    expect(await findSaleById(ctx, deleted.id)).toMatchObject({ id: deleted.id, deletedAt: expect.any(Number) });
    expect(await findSaleById(ctx, 'no-such-sale')).toBeNull();

    await expect(assertSaleNotSaved(ctx, full.id)).rejects.toMatchObject({
      code: DomainErrorCode.SALE_ALREADY_SAVED,
      message: 'This sale was already saved as INV-2026-000001',
      details: { saleId: full.id, invoiceNo: 'INV-2026-000001' },
    });
    await expect(assertSaleNotSaved(ctx, deleted.id)).rejects.toMatchObject({ code: DomainErrorCode.SALE_ALREADY_SAVED });
    await expect(assertSaleNotSaved(ctx, 'no-such-sale')).resolves.toBeUndefined();
  });

  it('accepts only an active, live owner of this store as approver', async () => {
    const inactive = await seedUser(ctx, { username: 'old-owner', role: 'owner', pin: '3333', isActive: false });
    const gone = await seedUser(ctx, { username: 'gone-owner', role: 'owner', pin: '4444', deletedAt: ctx.clock.now() });
    const demoted = await seedUser(ctx, { username: 'demoted', role: 'owner', pin: '5555' });
    await runSteps(ctx, [sqlStep("UPDATE users SET role = 'cashier' WHERE id = ?", [demoted.id], 1)]);
    const elsewhere = testContext(`${ctx.storeId}-other`, { clock: ctx.clockMs });
    const refusals: [string, SessionUser | null, TestContext][] = [
      ['no approver', null, ctx],
      ['a cashier', sara, ctx],
      ['an inactive owner', inactive, ctx],
      ['a deleted owner', gone, ctx],
      ['an owner since made a cashier', demoted, ctx],
      ["another store's owner", owner, elsewhere],
    ];
    for (const [, approver, c] of refusals) {
      await expect(verifyOwnerApprover(c, approver)).rejects.toMatchObject({
        code: DomainErrorCode.APPROVAL_REQUIRED,
        message: 'This discount needs the owner\u2019s approval',
      });
    }
    expect(await verifyOwnerApprover(ctx, owner)).toBe(owner);
  });

  describe('listSales and countSales', () => {
    let list: TestContext;
    const t0 = Date.UTC(2026, 11, 20, 5, 0, 0);

    beforeAll(async () => {
      // A store of its own, so that only these sales match.
      list = testContext(`${ctx.storeId}-list`, { clock: ctx.clockMs });
      const at = async (ms: number, seed: Parameters<typeof seedSale>[1]) => {
        list.clockMs.ms = ms;
        return seedSale(list, seed);
      };
      await at(t0 + 1, { id: 'L1', prefix: 'A%B', cashierId: sara.id });
      await at(t0 + 2, { id: 'L2', prefix: 'A_B', cashierId: bilal.id, customerId: aliId });
      // Two sales of the same millisecond: the larger id comes first.
      await at(t0 + 3, { id: 'L3', prefix: 'A\\B', cashierId: sara.id, shiftId: 'shift-1' });
      await at(t0 + 3, { id: 'L4', prefix: 'AXB', cashierId: sara.id, customerId: aliId, shiftId: 'shift-1' });
      await at(t0 + 4, { id: 'L5', prefix: 'INV', cashierId: bilal.id });
      await at(t0 + 5, { id: 'L6', prefix: 'INV', cashierId: sara.id, deleted: true });
      await at(t0 + 6, { id: 'L7', prefix: 'INV', cashierId: 'retired-user' });
      await seedFiscalSubmission(list, { saleId: 'L1', status: 'queued' });
      await seedFiscalSubmission(list, { saleId: 'L2', status: 'sending' });
      await seedFiscalSubmission(list, { saleId: 'L3', status: 'accepted', testMode: true, fiscalInvoiceNo: 'F-3' });
      await seedFiscalSubmission(list, { saleId: 'L5', status: 'rejected' });
      await seedSaleReturn(list, { saleId: 'L2', userId: bilal.id, approvedBy: owner.id, amount: 10_000 });
      await seedSaleReturn(list, { saleId: 'L2', userId: bilal.id, approvedBy: owner.id, amount: 4_000 });
      await seedSaleReturn(list, { saleId: 'L2', userId: bilal.id, approvedBy: owner.id, amount: 30_000, deleted: true });
      list.clockMs.ms = Date.UTC(2026, 11, 14, 8, 0, 0);
    });

    // Filters that name a person are made once the people exist.
    type Filter = SaleFilter | ((ids: { sara: string; ali: string }) => SaleFilter);
    const cases: [string, Filter, string[]][] = [
      ['no filter: live sales with a known cashier, newest first', {}, ['L5', 'L4', 'L3', 'L2', 'L1']],
      ['from inclusive, to exclusive', { from: t0 + 2, to: t0 + 4 }, ['L4', 'L3', 'L2']],
      ['cashier', ({ sara }) => ({ cashierId: sara }), ['L4', 'L3', 'L1']],
      ['customer', ({ ali }) => ({ customerId: ali }), ['L4', 'L2']],
      ['shift', { shiftId: 'shift-1' }, ['L4', 'L3']],
      ['pending fiscal: queued or sending', { fiscalStatus: 'pending' }, ['L2', 'L1']],
      ['one fiscal status', { fiscalStatus: 'accepted' }, ['L3']],
      ['"%" literally', { query: '%' }, ['L1']],
      ['"_" literally', { query: '_' }, ['L2']],
      ['"\\" literally', { query: '\\' }, ['L3']],
      ['either case', { query: 'a_b' }, ['L2']],
      ['every word', { query: ' x  2026 ' }, ['L4']],
      ['no sale has both words', { query: '% x' }, []],
      ['limit', { limit: 2 }, ['L5', 'L4']],
      ['limit and offset', { limit: 2, offset: 2 }, ['L3', 'L2']],
    ];

    it.each(cases)('%s', async (_name, made, ids) => {
      const filter = typeof made === 'function' ? made({ sara: sara.id, ali: aliId }) : made;
      expect((await listSales(list, filter)).map((sale) => sale.id)).toEqual(ids);
      const unlimited = await listSales(list, { ...filter, limit: 1_000, offset: 0 });
      expect(await countSales(list, filter)).toBe(unlimited.length);
    });

    it('gives each sale its cashier, customer, fiscal state and returned amount', async () => {
      const rows = await listSales(list);
      const shown = Object.fromEntries(rows.map((r) => [r.id, [r.cashierName, r.customerName, r.fiscalStatus, r.fiscalTestMode, r.returnedAmount]]));
      expect(shown).toEqual({
        L5: ['Bilal Ahmed', null, 'rejected', false, 0],
        L4: ['Sara Khan', 'Ali Raza', null, false, 0],
        L3: ['Sara Khan', null, 'accepted', true, 0],
        L2: ['Bilal Ahmed', 'Ali Raza', 'sending', false, 14_000],
        L1: ['Sara Khan', null, 'queued', false, 0],
      });
      expect(rows.find((r) => r.id === 'L3')?.invoiceNo).toBe('A\\B-2026-000001');
    });
  });
});
