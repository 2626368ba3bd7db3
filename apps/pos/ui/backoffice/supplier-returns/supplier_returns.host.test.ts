// Supplier returns against the real program: the rows of one plan, which batches are a
// supplier's, quantities summed per batch against the stock, credits of 0 and beyond what is
// owed, every refusal leaving every table as it was, a return sent twice or by two calls at
// once under one id, and stock sold between the checks and the plan.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ServiceCallError } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { movementStep } from '../../stock';
import {
  auditRows,
  rowsOf,
  runSteps,
  startFrameHost,
  tableCounts,
  testContext,
  type FrameHost,
  type TestContext,
} from '../../test_support/frame_host';
import { seedBatch, seedBill, seedProduct, seedStore, seedSupplier, seedUser, type SeededProduct } from '../../test_support/seeds';
import { createBarrier } from '../../test_support/wrap_driver';
import { createSupplierReturn } from './create_supplier_return';
import type { SupplierReturnInput } from './supplier_return_input';
import { loadSupplierReturn, returnableBatches } from './supplier_return_reads';

const rs = (rupees: number) => rupees * 100;

describe('supplier returns against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let panadol: SeededProduct;
  let supplier: string;

  const balanceOf = async (batchId: string) => Number((await rowsOf(ctx, 'SELECT coalesce(sum(qty_base), 0) FROM stock_movements WHERE batch_id = ?', [batchId]))[0][0]);
  const owed = async (supplierId: string) => Number((await rowsOf(ctx, 'SELECT coalesce(sum(amount), 0) FROM supplier_ledger WHERE supplier_id = ?', [supplierId]))[0][0]);
  /** A batch of the supplier with `qty` tablets on hand. */
  const supplierBatch = (qty: number, more: Partial<Parameters<typeof seedBatch>[1]> = {}) =>
    seedBatch(ctx, { product: panadol, packUnit: panadol.units[1], mrpPerPack: rs(95), unitCostBase: 126_000, supplierId: supplier, qty, ...more });
  const returning = (lines: SupplierReturnInput['lines'], more: Partial<SupplierReturnInput> = {}): SupplierReturnInput => ({
    supplierId: supplier,
    reason: 'expiry_claim',
    lines,
    ...more,
  });

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    panadol = await seedProduct(ctx, { name: 'Panadol', strength: '500mg', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    supplier = await seedSupplier(ctx, { name: 'Medi Traders' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('writes the return, its lines, the stock leaving, the credit and the audit row at one time', async () => {
    const [first, second] = [await supplierBatch(30), await supplierBatch(20)];
    ctx.clockMs.ms += 60_000;
    const at = ctx.clock.now();
    const before = await owed(supplier);
    const saved = await createSupplierReturn(
      ctx,
      owner,
      returning(
        [
          { batchId: first.id, qtyBase: 10, amount: rs(95) },
          { batchId: second.id, qtyBase: 5, amount: 4_750 },
          { batchId: first.id, qtyBase: 2, amount: 0 },
        ],
        { reason: 'damage', note: '  Broken in delivery ', returnId: ' ret-1 ' },
      ),
    );
    expect(saved).toEqual({ id: 'ret-1', storeId: ctx.storeId, supplierId: supplier, reason: 'damage', createdAt: at, updatedAt: at, deletedAt: null });
    expect(await loadSupplierReturn(ctx, 'ret-1')).toEqual(saved);
    expect(await rowsOf(ctx, 'SELECT batch_id, qty_base, amount, created_at FROM purchase_return_lines WHERE purchase_return_id = ? ORDER BY rowid', ['ret-1'])).toEqual([
      [first.id, 10, rs(95), at],
      [second.id, 5, 4_750, at],
      [first.id, 2, 0, at],
    ]);
    expect(
      await rowsOf(ctx, "SELECT batch_id, product_id, qty_base, type, ref_type, user_id, reason, created_at FROM stock_movements WHERE ref_id = 'ret-1' ORDER BY rowid"),
    ).toEqual([
      [first.id, panadol.id, -10, 'purchase_return', 'purchase_return', owner.id, 'Broken in delivery', at],
      [second.id, panadol.id, -5, 'purchase_return', 'purchase_return', owner.id, 'Broken in delivery', at],
      [first.id, panadol.id, -2, 'purchase_return', 'purchase_return', owner.id, 'Broken in delivery', at],
    ]);
    expect([await balanceOf(first.id), await balanceOf(second.id)]).toEqual([18, 15]);
    expect(await rowsOf(ctx, "SELECT supplier_id, amount, type, ref_type, created_at FROM supplier_ledger WHERE ref_id = 'ret-1'")).toEqual([
      [supplier, -14_250, 'purchase_return', 'purchase_return', at],
    ]);
    expect(await owed(supplier)).toBe(before - 14_250);
    expect((await auditRows(ctx, 'purchasing.return_created')).filter((row) => row.entityId === 'ret-1')).toEqual([
      {
        userId: owner.id,
        approvedBy: null,
        entity: 'purchase_returns',
        entityId: 'ret-1',
        details: { supplierId: supplier, reason: 'damage', note: 'Broken in delivery', totalAmount: 14_250 },
      },
    ]);
  });

  it('takes goods back without credit as a 0 ledger row, and a credit beyond what is owed leaves the supplier owing the store', async () => {
    const trader = await seedSupplier(ctx);
    const batch = await seedBatch(ctx, { product: panadol, supplierId: trader, qty: 40 });
    await seedBill(ctx, { supplierId: trader, lines: [{ batch, qty: 2, factor: 1, tradePrice: rs(300) }] });
    expect(await owed(trader)).toBe(rs(600));

    const free = await createSupplierReturn(ctx, owner, { supplierId: trader, reason: 'expiry_claim', lines: [{ batchId: batch.id, qtyBase: 1, amount: 0 }] });
    expect(await rowsOf(ctx, 'SELECT amount FROM supplier_ledger WHERE ref_id = ?', [free.id])).toEqual([[0]]);
    const audit = (await auditRows(ctx, 'purchasing.return_created')).find((row) => row.entityId === free.id);
    // No note: the details say nothing of one, and the movement has no reason.
    expect(audit?.details).toEqual({ supplierId: trader, reason: 'expiry_claim', totalAmount: 0 });
    expect(await rowsOf(ctx, 'SELECT reason FROM stock_movements WHERE ref_id = ?', [free.id])).toEqual([[null]]);

    await createSupplierReturn(ctx, owner, { supplierId: trader, reason: 'damage', lines: [{ batchId: batch.id, qtyBase: 3, amount: rs(1_000) }] });
    expect(await owed(trader)).toBe(-rs(400));
  });

  it('lets opening stock go back to a supplier only once its posted bill fed the batch, and drops an emptied batch from the list', async () => {
    const trader = await seedSupplier(ctx);
    const opening = await seedBatch(ctx, { product: panadol, packUnit: panadol.units[1], qty: 25, batchNo: 'OPEN-1', expiry: Date.UTC(2027, 0, 31) });
    await seedBatch(ctx, { product: panadol, packUnit: panadol.units[1], qty: 12, batchNo: 'OWN-1', supplierId: trader, expiry: Date.UTC(2027, 5, 30), unitCostBase: 90_000 });
    const mismatch = returning([{ batchId: opening.id, qtyBase: 5, amount: 0 }], { supplierId: trader });
    const refusal = { code: 'VALIDATION', message: 'Batch does not belong to the specified supplier', details: { fieldErrors: { batchId: ['Batch supplier mismatch'] } } };
    await expect(createSupplierReturn(ctx, owner, mismatch)).rejects.toMatchObject(refusal);
    expect((await returnableBatches(ctx, trader)).map((b) => b.batchNo)).toEqual(['OWN-1']);

    // A draft bill, or a posted bill's deleted line, or another supplier's posted bill does not make it theirs.
    await seedBill(ctx, { supplierId: trader, status: 'draft', lines: [{ batch: opening, qty: 1, factor: 10 }] });
    await seedBill(ctx, { supplierId: trader, deletedLines: true, lines: [{ batch: opening, qty: 1, factor: 10 }] });
    await seedBill(ctx, { supplierId: supplier, lines: [{ batch: opening, qty: 1, factor: 10 }] });
    await expect(createSupplierReturn(ctx, owner, mismatch)).rejects.toMatchObject(refusal);

    await seedBill(ctx, { supplierId: trader, lines: [{ batch: opening, qty: 1, factor: 10 }] });
    const listed = await returnableBatches(ctx, trader);
    expect(listed).toEqual([
      {
        batchId: opening.id,
        productId: panadol.id,
        productName: 'Panadol',
        strength: '500mg',
        batchNo: 'OPEN-1',
        expiry: Date.UTC(2027, 0, 31),
        qtyOnHand: 55,
        baseUnitName: 'Tablet',
        packUnitName: 'Strip',
        packFactor: 10,
        unitCostBase: opening.unitCostBase,
      },
      expect.objectContaining({ batchNo: 'OWN-1', qtyOnHand: 12, unitCostBase: 90_000 }),
    ]);

    await createSupplierReturn(ctx, owner, { ...mismatch, lines: [{ batchId: opening.id, qtyBase: 55, amount: 0 }] });
    expect(await balanceOf(opening.id)).toBe(0);
    expect((await returnableBatches(ctx, trader)).map((b) => b.batchNo)).toEqual(['OWN-1']);
  });

  it('lists only live batches with stock, by expiry then product name, counting in packs when the product has no base unit', async () => {
    const trader = await seedSupplier(ctx);
    const boxes = await seedProduct(ctx, { name: 'Augmentin', units: [{ name: 'Box', factor: 6, isBase: false }] });
    const at = Date.UTC(2027, 2, 31);
    await seedBatch(ctx, { product: panadol, supplierId: trader, qty: 3, batchNo: 'P-LATE', expiry: Date.UTC(2027, 3, 30) });
    await seedBatch(ctx, { product: panadol, supplierId: trader, qty: 3, batchNo: 'P-SAME', expiry: at });
    await seedBatch(ctx, { product: boxes, supplierId: trader, qty: 12, batchNo: 'A-SAME', expiry: at });
    await seedBatch(ctx, { product: panadol, supplierId: trader, qty: 0, batchNo: 'EMPTY', expiry: at });
    const gone = await seedBatch(ctx, { product: panadol, supplierId: trader, qty: 3, batchNo: 'GONE', expiry: at });
    await runSteps(ctx, [{ sql: 'UPDATE batches SET deleted_at = 1 WHERE id = ?', params: [gone.id], expectChanges: 1 }]);
    expect((await returnableBatches(ctx, trader)).map((b) => [b.batchNo, b.baseUnitName, b.packUnitName, b.packFactor])).toEqual([
      ['A-SAME', 'Box', 'Box', 6],
      ['P-SAME', 'Tablet', 'Tablet', 1],
      ['P-LATE', 'Tablet', 'Tablet', 1],
    ]);
  });

  it('refuses in the order of its checks, each time leaving every table as it was', async () => {
    const batch = await supplierBatch(10);
    const otherStore = testContext(`${ctx.storeId}-other`, { clock: ctx.clockMs });
    const foreign = await seedBatch(otherStore, { product: panadol, supplierId: supplier, qty: 10 });
    const deleted = await supplierBatch(10);
    await runSteps(ctx, [{ sql: 'UPDATE batches SET deleted_at = 1 WHERE id = ?', params: [deleted.id], expectChanges: 1 }]);
    const stranger = await seedBatch(ctx, { product: panadol, qty: 10 });
    const line = (qtyBase: number, amount = 0, batchId = batch.id) => ({ batchId, qtyBase, amount });
    const fields = (fieldErrors: Record<string, string[]>) => ({ code: 'VALIDATION', details: { fieldErrors } });

    const cases: [string, SessionUser, SupplierReturnInput, object][] = [
      ['a cashier', cashier, returning([line(1)]), { code: 'FORBIDDEN', message: 'You do not have permission to do this' }],
      ['no supplier', owner, returning([line(1)], { supplierId: '' }), fields({ supplierId: ['Choose a supplier'] })],
      ['no lines', owner, returning([]), fields({ lines: ['Add at least one line'] })],
      ['no batch', owner, returning([line(1, 0, '')]), fields({ lines: ['Choose a batch'] })],
      ['no quantity', owner, returning([line(0)]), fields({ lines: ['Quantity must be at least 1'] })],
      ['too much at once', owner, returning([line(100_000_001)]), fields({ lines: ['Quantity is out of range'] })],
      ['a negative credit', owner, returning([line(1, -1)]), fields({ lines: ['Amount cannot be negative'] })],
      ['too large a credit', owner, returning([line(1, 10_000_000_001)]), fields({ lines: ['Amount is too large'] })],
      ['a long note', owner, returning([line(1)], { note: 'x'.repeat(201) }), fields({ note: ['Keep the reason under 200 characters'] })],
      ['a batch of another store', owner, returning([line(1), line(1, 0, foreign.id)]), { code: 'NOT_FOUND', message: 'Batch not found' }],
      ["another supplier's batch", owner, returning([line(1), line(1, 0, stranger.id)]), fields({ batchId: ['Batch supplier mismatch'] })],
      // Two lines of one batch are summed: 6 + 5 is more than its 10.
      ['more than on hand', owner, returning([line(6), line(5)]), { code: 'VALIDATION', message: 'Not enough stock in this batch to return', details: { fieldErrors: { qtyBase: ['Only 10 in stock'] } } }],
      // A deleted batch is still found, and checked against its stock.
      ['more than a deleted batch holds', owner, returning([line(11, 0, deleted.id)]), fields({ qtyBase: ['Only 10 in stock'] })],
    ];
    const counts = await tableCounts(ctx);
    for (const [name, actor, input, refusal] of cases) {
      await expect(createSupplierReturn(ctx, actor, input), name).rejects.toMatchObject(refusal);
    }
    expect(await tableCounts(ctx)).toEqual(counts);
  });

  it('answers a return sent again, or by two calls at once, under one id as already saved, and records it once', async () => {
    const batch = await supplierBatch(10);
    const input = returning([{ batchId: batch.id, qtyBase: 2, amount: rs(20) }], { returnId: `again-${batch.id}` });
    await createSupplierReturn(ctx, owner, input);
    const already = { code: 'RETURN_ALREADY_SAVED', message: 'This supplier return was already saved', details: { returnId: input.returnId } };
    await expect(createSupplierReturn(ctx, owner, input)).rejects.toMatchObject(already);

    // Both calls find no return under the id, then both plans go: the second clashes on the id.
    const barrier = createBarrier(2);
    const [a, b] = [1, 2].map(() => testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { hold: { barrier, calls: 'batch' } } }));
    const raced = { ...input, returnId: `race-${batch.id}` };
    const results = await Promise.allSettled([a, b].map((c) => createSupplierReturn(c, owner, raced)));
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect(results.find((r) => r.status === 'rejected')?.reason).toMatchObject({ ...already, details: { returnId: raced.returnId } });
    expect(a.driver.counts.batch + b.driver.counts.batch).toBe(2);
    expect(await rowsOf(ctx, 'SELECT count(*) FROM purchase_return_lines WHERE purchase_return_id IN (?, ?)', [input.returnId, raced.returnId])).toEqual([[2]]);
    expect(await balanceOf(batch.id)).toBe(6);
  });

  it('fails whole when stock is sold between the checks and the plan', async () => {
    const batch = await supplierBatch(10);
    const sale = movementStep(ctx, { id: `sold-${batch.id}`, batchId: batch.id, productId: panadol.id, qtyBase: -5, type: 'sale' });
    const racing = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', plan: [sale] }] } });
    const watched = ['purchase_returns', 'purchase_return_lines', 'supplier_ledger', 'audit_log'];
    const before = await tableCounts(ctx);
    const failure = await createSupplierReturn(racing, owner, returning([{ batchId: batch.id, qtyBase: 8, amount: rs(80) }], { returnId: `sold-${batch.id}` })).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ServiceCallError);
    expect(failure).toMatchObject({ code: 'DB_ERROR', message: expect.stringContaining('batch_balances_qty_ck') });
    const after = await tableCounts(ctx);
    expect(watched.map((t) => after[t])).toEqual(watched.map((t) => before[t]));
    expect(after.stock_movements).toBe(before.stock_movements + 1);
    expect(await balanceOf(batch.id)).toBe(5);
  });
});
