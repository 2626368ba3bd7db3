// Saving returns against the real program: the rows of one plan, refunds that end exactly on
// the line's total, credit and account refunds, shifts, damaged items, every refusal leaving
// every table as it was, a return sent twice, and two PCs returning the same units at once.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { GuardFailedError, sqlStep, type DomainContext } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import {
  auditRows,
  rowsOf,
  runSteps,
  startFrameHost,
  tableCounts,
  testContext,
  type FrameHost,
  type TestContext,
  type TestContextOptions,
} from '../../test_support/frame_host';
import { seedCustomer } from '../../test_support/sale_fixtures';
import { seedBatch, seedPaymentAccount, seedProduct, seedStore, seedUser, type SeededBatch, type SeededProduct } from '../../test_support/seeds';
import { createBarrier, type WrapDriverOptions } from '../../test_support/wrap_driver';
import { completeSale } from '../complete_sale';
import { customerBalance } from '../customer_balance';
import { openShift } from '../shifts/open_shift';
import { processReturn } from './process_return';
import type { ReturnInput } from './return_input';

const rs = (rupees: number) => rupees * 100;
const ONLY_0 = 'Only 0 Tablet of Panadol can still be returned';

describe('processReturn against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let hina: SessionUser;
  let roamer: SessionUser;
  let cash: string;
  let card: string;
  let shiftId: string;
  let kamran: string;
  let panadol: SeededProduct;
  let batch: SeededBatch;

  const batchesSent = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const on = (options: TestContextOptions) => testContext(ctx.storeId, { clock: ctx.clockMs, ...options });
  const recorded = (options: TestContextOptions & { wrap: WrapDriverOptions }) => testContext(ctx.storeId, { clock: ctx.clockMs, ...options });
  const setStore = (column: string, value: unknown) => runSteps(ctx, [sqlStep(`UPDATE store SET ${column} = ? WHERE id = ?`, [value, ctx.storeId], 1)]);
  const balance = async () => (await rowsOf(ctx, 'SELECT qty_on_hand FROM batch_balances WHERE batch_id = ?', [batch.id]))[0][0];
  const returnCounter = async () => (await rowsOf(ctx, "SELECT next_value FROM sequences WHERE name = 'return'"))[0]?.[0] ?? 1;

  /** A sale of one strip, 10 tablets for Rs 95, paid in cash or put on the customer's account. */
  async function soldStrip(customerId: string | null = null): Promise<{ saleId: string; invoiceNo: string; lineId: string }> {
    const { sale } = await completeSale(
      ctx,
      cashier,
      {
        cart: { lines: [{ productId: panadol.id, unitId: panadol.units[1].id, qty: 1 }], customerId },
        payments: customerId === null ? [{ accountId: cash, amount: rs(95) }] : [],
        creditAmount: customerId === null ? 0 : rs(95),
      },
      null,
    );
    const [[lineId]] = await rowsOf(ctx, 'SELECT id FROM sale_lines WHERE sale_id = ?', [sale.id]);
    return { saleId: sale.id, invoiceNo: sale.invoiceNo, lineId: String(lineId) };
  }
  const giveBack = (sold: { saleId: string; lineId: string }, qtyBase: number, more: Partial<ReturnInput> = {}): ReturnInput => ({
    saleId: sold.saleId,
    lines: [{ saleLineId: sold.lineId, qtyBase }],
    refundAccountId: card,
    cashierId: cashier.id,
    ...more,
  });
  const processed = (input: ReturnInput, options: { approver?: SessionUser; via?: DomainContext } = {}) =>
    processReturn(options.via ?? ctx, options.approver ?? owner, input);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', name: 'Sara', role: 'cashier', pin: '2222' });
    hina = await seedUser(ctx, { username: 'hina', name: 'Hina', role: 'cashier', pin: '3333' });
    roamer = await seedUser(ctx, { username: 'ali', name: 'Ali', role: 'cashier', pin: '4444' });
    cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0][0]);
    card = await seedPaymentAccount(ctx, { name: 'Card machine', type: 'card' });
    // Opened without a PC of its own, so every test context below may refund cash on it.
    shiftId = (await openShift(ctx, cashier, { openingCash: 0 })).id;
    await openShift(on({ deviceId: 'pc-a' }), roamer, { openingCash: 0 });
    kamran = await seedCustomer(ctx, { name: 'Kamran', creditLimit: rs(5_000) });
    panadol = await seedProduct(ctx, { name: 'Panadol', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    batch = await seedBatch(ctx, { product: panadol, packUnit: panadol.units[1], mrpPerPack: rs(95), qty: 1_000 });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('refunds 3, 3 and 4 of a strip of Rs 95 as Rs 29, 29 and 37 under RET-2026-000001 to 000003, every row at the return time', async () => {
    const sold = await soldStrip();
    const before = Number(await balance());
    const saved = [];
    for (const [qty, reason] of [[3, ' Wrong strength '], [3, ''], [4, '']] as const) saved.push(await processed(giveBack(sold, qty, { reason })));
    expect(saved.map((r) => [r.returnNo, r.amount])).toEqual([
      ['RET-2026-000001', rs(29)],
      ['RET-2026-000002', rs(29)],
      ['RET-2026-000003', rs(37)],
    ]);
    const at = ctx.clock.now();
    expect(saved[0]).toMatchObject({
      saleId: sold.saleId,
      customerId: null,
      refundAccountId: card,
      reason: 'Wrong strength',
      userId: cashier.id,
      approvedBy: owner.id,
      // A card refund needs no shift, but records the open one.
      shiftId,
      deviceId: null,
      fbrStatus: null,
      fbrInvoiceNo: null,
      createdAt: at,
      updatedAt: at,
      deletedAt: null,
    });
    const ids = saved.map((r) => r.id);
    expect(await rowsOf(ctx, 'SELECT sale_return_id, batch_id, qty_base, amount, restock, created_at FROM sale_return_lines WHERE sale_line_id = ? ORDER BY rowid', [sold.lineId])).toEqual([
      [ids[0], batch.id, 3, rs(29), 1, at],
      [ids[1], batch.id, 3, rs(29), 1, at],
      [ids[2], batch.id, 4, rs(37), 1, at],
    ]);
    expect(
      await rowsOf(ctx, `SELECT ref_id, batch_id, qty_base, type, user_id, reason FROM stock_movements WHERE ref_type = 'sale_return' AND ref_id IN (?, ?, ?) ORDER BY rowid`, ids),
    ).toEqual(ids.map((id, i) => [id, batch.id, [3, 3, 4][i], 'sale_return', cashier.id, null]));
    expect(await balance()).toBe(before + 10);
    const audit = (await auditRows(ctx, 'sales.returned')).filter((row) => ids.includes(String(row.entityId)));
    expect(audit).toEqual(
      saved.map((r) => ({
        userId: cashier.id,
        approvedBy: owner.id,
        entity: 'sale_returns',
        entityId: r.id,
        details: { saleId: sold.saleId, invoiceNo: sold.invoiceNo, amount: r.amount, refundAccountId: card },
      })),
    );
    await expect(processed(giveBack(sold, 1))).rejects.toMatchObject({ code: 'VALIDATION', message: ONLY_0 });
  });

  it('checks a line named twice on its sum and prices the second part after the first', async () => {
    const sold = await soldStrip();
    const saved = await processed({ ...giveBack(sold, 2), lines: [{ saleLineId: sold.lineId, qtyBase: 2 }, { saleLineId: sold.lineId, qtyBase: 1 }] });
    // Rs 19, then Rs 9.50 rounded up.
    expect(await rowsOf(ctx, 'SELECT qty_base, amount FROM sale_return_lines WHERE sale_return_id = ? ORDER BY rowid', [saved.id])).toEqual([
      [2, rs(19)],
      [1, rs(10)],
    ]);
    expect(saved.amount).toBe(rs(29));
  });

  it("credits the customer's account, or refunds from an account without touching it", async () => {
    const sold = await soldStrip(kamran);
    const owed = await customerBalance(ctx, kamran);
    const credit = await processed(giveBack(sold, 4, { refundAccountId: null }));
    expect(credit).toMatchObject({ customerId: kamran, refundAccountId: null, amount: rs(38) });
    expect(await customerBalance(ctx, kamran)).toBe(owed - rs(38));
    expect(await rowsOf(ctx, 'SELECT amount, type, ref_type, user_id FROM customer_ledger WHERE ref_id = ?', [credit.id])).toEqual([
      [-rs(38), 'return_credit', 'sale_return', cashier.id],
    ]);

    const fromCard = await processed(giveBack(sold, 6));
    expect(fromCard).toMatchObject({ customerId: kamran, refundAccountId: card, amount: rs(57) });
    expect(await customerBalance(ctx, kamran)).toBe(owed - rs(38));
    expect(await rowsOf(ctx, 'SELECT count(*) FROM customer_ledger WHERE ref_id = ?', [fromCard.id])).toEqual([[0]]);
  });

  it('needs no shift for a card refund, and takes the approver as cashier when none is named', async () => {
    const sold = await soldStrip();
    expect(await processed(giveBack(sold, 1, { cashierId: hina.id }))).toMatchObject({ userId: hina.id, shiftId: null });
    expect(await processed(giveBack(sold, 1, { cashierId: null }))).toMatchObject({ userId: owner.id, approvedBy: owner.id, shiftId: null });
    expect(await processed(giveBack(sold, 1, { refundAccountId: cash }))).toMatchObject({ userId: cashier.id, shiftId });
  });

  it('puts items not back on the shelf into damage, by the approver, with the reason', async () => {
    const sold = await soldStrip();
    const before = await balance();
    const plain = await processed({ ...giveBack(sold, 2), lines: [{ saleLineId: sold.lineId, qtyBase: 2, restock: false }] });
    const reasoned = await processed({ ...giveBack(sold, 1), lines: [{ saleLineId: sold.lineId, qtyBase: 1, restock: false }], reason: 'Box crushed' });
    const movements = (id: string) => rowsOf(ctx, 'SELECT batch_id, qty_base, type, ref_type, user_id, reason FROM stock_movements WHERE ref_id = ? ORDER BY rowid', [id]);
    expect(await movements(plain.id)).toEqual([
      [batch.id, 2, 'sale_return', 'sale_return', cashier.id, null],
      [batch.id, -2, 'damage', 'sale_return', owner.id, 'Returned damaged'],
    ]);
    expect(await movements(reasoned.id)).toEqual([
      [batch.id, 1, 'sale_return', 'sale_return', cashier.id, null],
      [batch.id, -1, 'damage', 'sale_return', owner.id, 'Box crushed'],
    ]);
    expect(await rowsOf(ctx, 'SELECT restock FROM sale_return_lines WHERE sale_return_id IN (?, ?)', [plain.id, reasoned.id])).toEqual([[0], [0]]);
    expect(await balance()).toBe(before);
  });

  it('refuses in the order of its checks, each time leaving every table as it was and sending no plan', async () => {
    const sold = await soldStrip();
    const other = await soldStrip();
    const saved = await processed(giveBack(sold, 1, { returnId: 'ret-saved' }));
    const oldWallet = await seedPaymentAccount(ctx, { name: 'Old wallet', isActive: false });
    const field = (name: string, message: string) => ({ code: 'VALIDATION', details: { fieldErrors: { [name]: [message] } } });
    const refused = (message: string) => ({ code: 'VALIDATION', message });
    const good = giveBack(sold, 1);
    type Case = [string, ReturnInput, Record<string, unknown>, { approver?: SessionUser; via?: DomainContext }?];
    const cases: Case[] = [
      // Before the input's own faults.
      ['a cashier as approver', { ...good, lines: [] }, { code: 'FORBIDDEN' }, { approver: cashier }],
      ['no lines', { ...good, lines: [] }, field('lines', 'Choose at least one item to return')],
      ['a quantity of 0', giveBack(sold, 0), field('lines', 'Quantity must be at least 1')],
      ['half a tablet', giveBack(sold, 0.5), field('lines', 'Quantity must be at least 1')],
      ['a long reason', { ...good, reason: 'r'.repeat(201) }, field('reason', 'Reason is too long')],
      // Before the sale is read.
      [
        'a return saved before',
        { ...good, saleId: 'sale-gone', returnId: ' ret-saved ' },
        { code: 'RETURN_ALREADY_SAVED', message: `This return was already saved as ${saved.returnNo}`, details: { returnId: 'ret-saved', returnNo: saved.returnNo } },
      ],
      ['an unknown sale', { ...good, saleId: 'sale-gone' }, { code: 'NOT_FOUND', message: 'Sale not found' }],
      ['a line of another sale', giveBack({ saleId: sold.saleId, lineId: other.lineId }, 1), refused('A returned item is not on this sale')],
      ['more than is left', giveBack(sold, 10), refused('Only 9 Tablet of Panadol can still be returned')],
      [
        'a line named twice, too much together',
        { ...good, lines: [{ saleLineId: sold.lineId, qtyBase: 5 }, { saleLineId: sold.lineId, qtyBase: 5 }] },
        refused('Only 9 Tablet of Panadol can still be returned'),
      ],
      // Before the account, which is no good either.
      ['credit on a walk-in sale', { ...good, refundAccountId: null }, refused('This sale has no customer to credit. Refund from an account instead')],
      ['an inactive account', { ...good, refundAccountId: oldWallet }, refused('Choose an active account to refund from')],
      ['an unknown account', { ...good, refundAccountId: 'account-gone', cashierId: hina.id }, refused('Choose an active account to refund from')],
      ['cash without a shift', { ...good, refundAccountId: cash, cashierId: hina.id }, { code: 'NO_OPEN_SHIFT', message: 'Open a shift before refunding cash' }],
      [
        'cash on a shift of another PC',
        { ...good, refundAccountId: cash, cashierId: roamer.id },
        { code: 'SHIFT_ON_OTHER_DEVICE', details: { deviceId: 'pc-a' } },
        { via: on({ deviceId: 'pc-b' }) },
      ],
    ];
    const counts = await tableCounts(ctx);
    const sent = batchesSent();
    for (const [name, input, want, options] of cases) await expect(processed(input, options), name).rejects.toMatchObject(want);
    expect(batchesSent()).toBe(sent);
    expect(await tableCounts(ctx)).toEqual(counts);
  });

  it("queues a return for the tax authority after its sale's submission", async () => {
    await setStore('fiscal_authority', 'fbr');
    try {
      const sold = await soldStrip();
      const saved = await processed(giveBack(sold, 2));
      expect(await rowsOf(ctx, 'SELECT doc_type, doc_id, depends_on_id FROM fiscal_submissions WHERE id IN (?, ?) ORDER BY id', [`return:${saved.id}`, `sale:${sold.saleId}`])).toEqual([
        ['sale_return', saved.id, `sale:${sold.saleId}`],
        ['sale', sold.saleId, null],
      ]);
    } finally {
      await setStore('fiscal_authority', null);
    }
  });

  it('never saves a return twice: a repeat is told the first number, and of two sent at once one is saved', async () => {
    const sold = await soldStrip();
    const first = await processed(giveBack(sold, 1, { returnId: 'ret-1' }));
    const counter = await returnCounter();
    const again = recorded({ wrap: {} });
    await expect(processed(giveBack(sold, 1, { returnId: 'ret-1' }), { via: again })).rejects.toMatchObject({
      code: 'RETURN_ALREADY_SAVED',
      message: `This return was already saved as ${first.returnNo}`,
      details: { returnId: 'ret-1', returnNo: first.returnNo },
    });
    expect(again.driver.counts.batch).toBe(0);
    expect(await returnCounter()).toBe(counter);

    // Both looked the id up and found nothing before either plan is sent.
    const barrier = createBarrier(2);
    const pcs = ['pc-a', 'pc-b'].map((deviceId) => recorded({ deviceId, wrap: { hold: { barrier, calls: 'batch' } } }));
    const results = await Promise.allSettled(pcs.map((via) => processed(giveBack(sold, 1, { returnId: 'ret-2' }), { via })));
    const saved = results.find((r) => r.status === 'fulfilled');
    const lost = results.find((r) => r.status === 'rejected');
    expect(saved?.status).toBe('fulfilled');
    const returnNo = (saved as PromiseFulfilledResult<{ returnNo: string }>).value.returnNo;
    expect(lost?.reason).toMatchObject({ code: 'RETURN_ALREADY_SAVED', details: { returnId: 'ret-2', returnNo } });
    expect(pcs.map((pc) => pc.driver.counts.batch)).toEqual([1, 1]);
    expect(await returnCounter()).toBe(Number(counter) + 1);
  });

  it.each<[string, number, number, (failure: unknown) => void]>([
    ['the last 3 units: the later plan is told none are left', 7, 3, (failure) => expect(failure).toMatchObject({ code: 'VALIDATION', message: ONLY_0 })],
    // Enough is left for the later one, but its refund was priced on sums that no longer hold.
    ['3 units each of 10: the later plan fails its guard', 0, 3, (failure) => expect(failure).toBeInstanceOf(GuardFailedError)],
  ])('lets one of two PCs returning %s, writing nothing for it', async (_name, earlier, each, check) => {
    const sold = await soldStrip();
    if (earlier > 0) await processed(giveBack(sold, earlier));
    const barrier = createBarrier(2);
    const pcs = ['pc-a', 'pc-b'].map((deviceId) => recorded({ deviceId, wrap: { hold: { barrier, calls: 'batch' } } }));
    const before = await tableCounts(ctx);
    const counter = Number(await returnCounter());

    const results = await Promise.allSettled(pcs.map((via) => processed(giveBack(sold, each), { via })));
    const lost = results.find((r) => r.status === 'rejected');
    expect(results.filter((r) => r.status === 'fulfilled')).toHaveLength(1);
    check(lost?.reason);
    // Both plans were sent; only the saved one left rows and took a number.
    expect(pcs.map((pc) => pc.driver.counts.batch)).toEqual([1, 1]);
    const after = await tableCounts(ctx);
    for (const table of ['sale_returns', 'sale_return_lines', 'stock_movements']) expect(after[table] - before[table], table).toBe(1);
    expect(await returnCounter()).toBe(counter + 1);
    expect(await rowsOf(ctx, 'SELECT sum(qty_base), sum(amount) FROM sale_return_lines WHERE sale_line_id = ?', [sold.lineId])).toEqual([
      [earlier + each, earlier === 7 ? rs(95) : rs(29)],
    ]);
  });
});
