// Posting purchase bills against the real program: batches made or topped up at a weighted
// cost, stock in as movements, the supplier's ledger, and what happens when another screen
// changes the bill, its lines or their units between the reads and the plan.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { errorMessage, GuardFailedError, sqlStep } from '../../data';
import { translate } from '../../i18n/i18n';
import type { SessionUser } from '../../kit/store/session_user';
import { expiryOfMonth } from '../../stock';
import { auditRows, rowsOf, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedSupplier, seedUser, type SeededProduct } from '../../test_support/seeds';
import { createBarrier } from '../../test_support/wrap_driver';
import type { PurchaseLineInput } from './purchase_input';
import { postPurchase } from './purchase_post';
import { loadPurchase } from './purchase_reads';
import { recomputePurchaseTotals } from './purchase_totals';
import { addPurchaseLine, createPurchaseDraft, removePurchaseLine } from './purchase_writes';

const rs = (rupees: number) => rupees * 100;
const EXPIRY = expiryOfMonth(12, 2027);

describe('posting purchase bills against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let supplierId: string;
  let batchNos = 0;

  const nextBatchNo = () => `PB-${++batchNos}`;
  const freshProduct = () =>
    seedProduct(ctx, {
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
        { name: 'Box', factor: 100 },
        { name: 'Sachet', factor: 5, canBuy: false },
      ],
    });
  const unitOf = (product: SeededProduct, name: string) => {
    const unit = product.units.find((u) => u.name === name);
    if (unit === undefined) throw new Error(`no unit ${name}`);
    return unit.id;
  };
  const lineOf = (product: SeededProduct, batchNo: string, over: Partial<PurchaseLineInput> & { unit?: string } = {}): PurchaseLineInput => {
    const { unit = 'Strip', ...rest } = over;
    return { productId: product.id, unitId: unitOf(product, unit), batchNo, expiry: EXPIRY, qty: 2, tradePrice: rs(400), mrp: rs(500), ...rest };
  };

  /** A draft of the test supplier with these lines; answers the bill and line ids. */
  async function billWith(lines: PurchaseLineInput[], on: TestContext = ctx): Promise<{ id: string; lineIds: string[] }> {
    const bill = await createPurchaseDraft(on, owner, { supplierId, invoiceDate: on.clock.now() });
    const lineIds: string[] = [];
    for (const line of lines) lineIds.push((await addPurchaseLine(on, owner, bill.id, line)).id);
    return { id: bill.id, lineIds };
  }

  const batchesOf = (productId: string) =>
    rowsOf(
      ctx,
      `SELECT b.id, u.name, b.mrp_per_pack, b.trade_price_per_pack, b.unit_cost_base, b.supplier_id, b.purchase_line_id, b.status,
              coalesce(bb.qty_on_hand, 0)
         FROM batches b JOIN product_units u ON u.id = b.pack_unit_id LEFT JOIN batch_balances bb ON bb.batch_id = b.id
        WHERE b.product_id = ? ORDER BY b.created_at, b.id`,
      [productId],
    );
  const movementsOf = (purchaseId: string) =>
    rowsOf(
      ctx,
      `SELECT m.batch_id, m.qty_base, m.type, m.ref_type, m.ref_id, m.user_id
         FROM stock_movements m JOIN purchase_lines l ON l.id = m.ref_id WHERE l.purchase_id = ? ORDER BY m.rowid`,
      [purchaseId],
    );
  const ledgerOf = (purchaseId: string) =>
    rowsOf(ctx, 'SELECT supplier_id, amount, type, ref_type FROM supplier_ledger WHERE ref_id = ?', [purchaseId]);
  const lineBatches = (purchaseId: string) =>
    rowsOf(ctx, 'SELECT batch_id FROM purchase_lines WHERE purchase_id = ? ORDER BY created_at, id', [purchaseId]);
  const postedAudit = async (purchaseId: string) => (await auditRows(ctx, 'purchasing.purchase_posted')).filter((r) => r.entityId === purchaseId);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    supplierId = await seedSupplier(ctx, { name: 'Indus Distributors' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('refuses a bill without lines and sends nothing', async () => {
    const { id } = await billWith([]);
    const sentBefore = fh.sent.filter((c) => c.command === 'db_batch').length;
    await expect(postPurchase(ctx, owner, id)).rejects.toMatchObject({ code: 'VALIDATION', message: 'Add at least one line before posting' });
    expect(fh.sent.filter((c) => c.command === 'db_batch').length).toBe(sentBefore);
    expect(await loadPurchase(ctx, id)).toMatchObject({ status: 'draft' });
  });

  it('folds a strip and a tablet at the same MRP per tablet into one batch priced by the strip', async () => {
    const product = await freshProduct();
    const batchNo = nextBatchNo();
    const { id, lineIds } = await billWith([
      lineOf(product, batchNo, { unit: 'Strip', qty: 2, tradePrice: rs(400), mrp: rs(500) }),
      lineOf(product, batchNo, { unit: 'Tablet', qty: 5, tradePrice: rs(45), mrp: rs(50) }),
    ]);

    const posted = await postPurchase(ctx, owner, id);

    expect(posted).toMatchObject({ status: 'posted', subtotal: rs(1_025), total: rs(1_025), discount: 0, tax: 0 });
    const [batch, ...others] = await batchesOf(product.id);
    expect(others).toEqual([]);
    // Cost per tablet: (20 × 40,000,000 + 5 × 45,000,000) / 25, in 1/10,000 paisa. The trade
    // price is the last line's Rs 45 a tablet, brought to the strip.
    expect(batch.slice(1)).toEqual(['Strip', rs(500), rs(450), 41_000_000, supplierId, lineIds[0], 'active', 25]);
    expect(await lineBatches(id)).toEqual([[batch[0]], [batch[0]]]);
    expect(await movementsOf(id)).toEqual([
      [batch[0], 20, 'purchase', 'purchase_line', lineIds[0], owner.id],
      [batch[0], 5, 'purchase', 'purchase_line', lineIds[1], owner.id],
    ]);
    expect(await ledgerOf(id)).toEqual([[supplierId, rs(1_025), 'purchase', 'purchase']]);
    expect(await postedAudit(id)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'purchases', entityId: id, details: { total: rs(1_025), lineCount: 2 } },
    ]);
  });

  it('opens a second batch for the same number and expiry at another MRP per base unit', async () => {
    const product = await freshProduct();
    const batchNo = nextBatchNo();
    const { id, lineIds } = await billWith([
      lineOf(product, batchNo, { unit: 'Strip', mrp: rs(500) }),
      lineOf(product, batchNo, { unit: 'Tablet', qty: 10, tradePrice: rs(40), mrp: rs(60) }),
      lineOf(product, batchNo, { unit: 'Box', qty: 1, tradePrice: rs(4_000), mrp: rs(5_000) }),
    ]);
    await postPurchase(ctx, owner, id);
    const rows = await batchesOf(product.id);
    expect(rows.map((r) => r.slice(1, 3))).toEqual([
      ['Strip', rs(500)],
      ['Tablet', rs(60)],
    ]);
    // The box line joins the strips' batch, after the tablets' line.
    expect(rows.map((r) => r[8])).toEqual([120, 10]);
    expect((await lineBatches(id)).map(([batchId]) => batchId)).toEqual([rows[0][0], rows[1][0], rows[0][0]]);
    expect(rows[0][6]).toBe(lineIds[0]);
  });

  it('tops up the oldest matching batch at the weighted average cost', async () => {
    const product = await freshProduct();
    const batchNo = nextBatchNo();
    // Rs 5 a strip is 50 paisa a tablet: the same price per base unit as the tablet line below.
    const seed = { product, packUnit: { id: unitOf(product, 'Strip') }, batchNo, expiry: EXPIRY, mrpPerPack: 500, unitCostBase: 120_000, qty: 40 };
    const older = await seedBatch(ctx, seed);
    const younger = await seedBatch(ctx, { ...seed, qty: 0, unitCostBase: 1 });

    const { id } = await billWith([lineOf(product, batchNo, { unit: 'Tablet', qty: 60, tradePrice: 13, mrp: 50 })]);
    await postPurchase(ctx, owner, id);

    const rows = await batchesOf(product.id);
    expect(rows.map((r) => r[0])).toEqual([older.id, younger.id]);
    // (40 × 120,000 + 60 × 130,000) / 100; pack unit, MRP and source stay, the trade price is per strip.
    expect(rows[0].slice(1)).toEqual(['Strip', 500, 130, 126_000, null, null, 'active', 100]);
    expect(rows[1][8]).toBe(0);
    expect((await movementsOf(id)).map((m) => m.slice(0, 2))).toEqual([[older.id, 60]]);
  });

  it.each([
    ['without bonus', 0, 100_000_000, 10],
    ['with a bonus of 10 on 10', 10, 50_000_000, 20],
  ])('prices a line %s: the bonus lowers the unit cost, never the total', async (_name, bonusQty, unitCost, stock) => {
    const product = await freshProduct();
    const { id } = await billWith([lineOf(product, nextBatchNo(), { unit: 'Tablet', qty: 10, bonusQty, tradePrice: rs(100), mrp: rs(120) })]);
    expect(await postPurchase(ctx, owner, id)).toMatchObject({ total: rs(1_000) });
    const [batch] = await batchesOf(product.id);
    expect([batch[4], batch[8]]).toEqual([unitCost, stock]);
    expect(await ledgerOf(id)).toEqual([[supplierId, rs(1_000), 'purchase', 'purchase']]);
  });

  describe('races and half-way failures', () => {
    const GUARD_TEXT = 'The last action could not be completed safely and was not saved. Please try again.';

    it('posts a bill once when two screens post it together', async () => {
      const product = await freshProduct();
      const { id } = await billWith([lineOf(product, nextBatchNo()), lineOf(product, nextBatchNo(), { unit: 'Box', qty: 1 })]);
      // Both read the draft, its lines and batches before either plan is sent.
      const barrier = createBarrier(2);
      const screen = () => testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { hold: { barrier, calls: 'batch' } } });
      const results = await Promise.allSettled([postPurchase(screen(), owner, id), postPurchase(screen(), owner, id)]);

      expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
      const refused = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
      expect(refused?.reason).toMatchObject({ code: 'VALIDATION', message: 'This purchase has already been posted' });
      expect(await batchesOf(product.id)).toHaveLength(2);
      expect(await movementsOf(id)).toHaveLength(2);
      expect(await ledgerOf(id)).toHaveLength(1);
      expect(await postedAudit(id)).toHaveLength(1);
    });

    it.each(['remove', 'post'] as const)('refuses to %s after another screen removed a line, with the guard text', async (action) => {
      const product = await freshProduct();
      const { id, lineIds } = await billWith([lineOf(product, nextBatchNo()), lineOf(product, nextBatchNo(), { qty: 3 })]);
      const otherScreen = [
        sqlStep('UPDATE purchase_lines SET deleted_at = ?, updated_at = ? WHERE id = ?', [ctx.clock.now(), ctx.clock.now(), lineIds[0]]),
        recomputePurchaseTotals(ctx, id, ctx.clock.now()),
      ];
      const racing = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', plan: otherScreen }] } });
      const removedBefore = (await auditRows(ctx, 'purchasing.line_removed')).length;

      const attempt = action === 'remove' ? removePurchaseLine(racing, owner, id, lineIds[0]) : postPurchase(racing, owner, id);
      const failure = await attempt.then(
        () => null,
        (error: unknown) => error,
      );

      expect(failure).toBeInstanceOf(GuardFailedError);
      expect(errorMessage(failure, translate)).toBe(GUARD_TEXT);
      // Only the other screen's removal happened.
      expect(await loadPurchase(ctx, id)).toMatchObject({ status: 'draft', subtotal: rs(1_200), total: rs(1_200) });
      expect((await auditRows(ctx, 'purchasing.line_removed')).length).toBe(removedBefore);
      expect(await batchesOf(product.id)).toEqual([]);
      expect(await ledgerOf(id)).toEqual([]);
    });

    it('posts a line whose unit was deleted after it was added', async () => {
      const product = await freshProduct();
      const { id } = await billWith([lineOf(product, nextBatchNo(), { unit: 'Strip' })]);
      await runSteps(ctx, [sqlStep('UPDATE product_units SET deleted_at = ? WHERE id = ?', [ctx.clock.now(), unitOf(product, 'Strip')])]);
      expect(await postPurchase(ctx, owner, id)).toMatchObject({ status: 'posted' });
      expect((await batchesOf(product.id)).map((r) => [r[1], r[8]])).toEqual([['Strip', 20]]);
    });

    it('refuses a line whose unit now belongs to another product, sending nothing', async () => {
      const product = await freshProduct();
      const other = await freshProduct();
      const { id } = await billWith([lineOf(product, nextBatchNo()), lineOf(product, nextBatchNo(), { unit: 'Box' })]);
      await runSteps(ctx, [sqlStep('UPDATE product_units SET product_id = ? WHERE id = ?', [other.id, unitOf(product, 'Box')])]);
      const watched = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: {} });
      await expect(postPurchase(watched, owner, id)).rejects.toMatchObject({
        code: 'VALIDATION',
        message: 'A line references a unit that no longer exists',
      });
      expect(watched.driver.counts.batch).toBe(0);
      expect(await loadPurchase(ctx, id)).toMatchObject({ status: 'draft' });
    });

    it('leaves everything as it was when the database refuses a movement half-way through the plan', async () => {
      const product = await freshProduct();
      const { id } = await billWith([lineOf(product, nextBatchNo(), { unit: 'Tablet', qty: 5 }), lineOf(product, nextBatchNo(), { unit: 'Strip', qty: 2 })]);
      // The strip became a pack of 60,000,000 after the line was added: 2 strips are past the
      // most one movement may carry, which only the database's bound sees, after the first
      // line's batch and movement were written.
      await runSteps(ctx, [sqlStep('UPDATE product_units SET factor = 60000000 WHERE id = ?', [unitOf(product, 'Strip')])]);
      const before = await loadPurchase(ctx, id);

      await expect(postPurchase(ctx, owner, id)).rejects.toThrow(/qty_base out of range/);

      expect(await loadPurchase(ctx, id)).toEqual(before);
      expect(await batchesOf(product.id)).toEqual([]);
      expect(await movementsOf(id)).toEqual([]);
      expect(await ledgerOf(id)).toEqual([]);
      expect(await lineBatches(id)).toEqual([[null], [null]]);
      expect(await postedAudit(id)).toEqual([]);
    });
  });
});
