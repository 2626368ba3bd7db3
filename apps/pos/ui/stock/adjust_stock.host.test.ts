// Stock adjustments against the real program: refusals, saved adjustments and their audit,
// repeats under one movement id, and two removals racing on one batch.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { auditStep, ServiceCallError } from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { auditRows, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser, type SeededProduct } from '../test_support/seeds';
import { createBarrier } from '../test_support/wrap_driver';
import { adjustStock } from './adjust_stock';
import { movementStep } from './movement_step';

describe('stock adjustments against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let product: SeededProduct;

  const batchesSent = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const batchOf = (qty: number, status?: 'blocked') => seedBatch(ctx, { product, qty, status });

  /** The batch's balance, which must always equal the sum of its movements. */
  async function balanceOf(batchId: string): Promise<number> {
    const { rows } = await ctx.driver.query(
      `SELECT (SELECT qty_on_hand FROM batch_balances WHERE batch_id = ?1),
              (SELECT coalesce(sum(qty_base), 0) FROM stock_movements WHERE batch_id = ?1)`,
      [batchId],
      'get',
    );
    const [balance, sum] = rows as [number, number];
    expect(balance, 'balance against the sum of movements').toBe(sum);
    return balance;
  }

  const adjustedAudit = async (batchId: string) => (await auditRows(ctx, 'inventory.stock_adjusted')).filter((r) => r.entityId === batchId);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    product = await seedProduct(ctx, { name: 'Panadol', units: [{ name: 'Tablet', factor: 1 }, { name: 'Box', factor: 100 }] });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  const reason = 'Counted the shelf';
  type Case = [string, { onHand: number; qtyBase: number; reason?: string; blocked?: boolean }, number | Record<string, unknown>];
  it.each<Case>([
    ['adds 5', { onHand: 4, qtyBase: 5 }, 9],
    ['removes all of it', { onHand: 4, qtyBase: -4 }, 0],
    ['adds the most one entry may', { onHand: 4, qtyBase: 100_000_000 }, 100_000_004],
    ['adjusts a blocked batch too', { onHand: 4, qtyBase: -1, blocked: true }, 3],
    [
      'refuses one more than on hand, naming the balance',
      { onHand: 4, qtyBase: -5 },
      { code: 'VALIDATION', message: 'Not enough stock in this batch', details: { fieldErrors: { qtyBase: ['Only 4 in stock'] } } },
    ],
    ['refuses zero', { onHand: 4, qtyBase: 0 }, { code: 'VALIDATION', details: { fieldErrors: { qtyBase: ['Enter a non-zero quantity'] } } }],
    ['refuses 100,000,001', { onHand: 4, qtyBase: 100_000_001 }, { code: 'VALIDATION', details: { fieldErrors: { qtyBase: ['Quantity is out of range'] } } }],
    ['refuses a fraction', { onHand: 4, qtyBase: 1.5 }, { code: 'VALIDATION', details: { fieldErrors: { qtyBase: ['Quantity is out of range'] } } }],
    ['refuses a 2-letter reason', { onHand: 4, qtyBase: 1, reason: '  ab  ' }, { code: 'VALIDATION', details: { fieldErrors: { reason: ['Enter a reason'] } } }],
    ['refuses a 201-letter reason', { onHand: 4, qtyBase: 1, reason: 'r'.repeat(201) }, { code: 'VALIDATION', details: { fieldErrors: { reason: ['Reason is too long'] } } }],
  ])('%s', async (_name, given, want) => {
    const batch = await batchOf(given.onHand, given.blocked ? 'blocked' : undefined);
    const sentBefore = batchesSent();
    const adjusting = adjustStock(ctx, owner, { batchId: batch.id, qtyBase: given.qtyBase, reason: given.reason ?? ` ${reason} ` });
    if (typeof want === 'number') {
      const movementId = await adjusting;
      expect(await balanceOf(batch.id)).toBe(want);
      expect(await adjustedAudit(batch.id)).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'batches', entityId: batch.id, details: { qtyBase: given.qtyBase, reason } },
      ]);
      const { rows } = await ctx.driver.query('SELECT type, user_id, reason FROM stock_movements WHERE id = ?', [movementId], 'get');
      expect(rows).toEqual(['adjustment', owner.id, reason]);
    } else {
      await expect(adjusting).rejects.toMatchObject(want);
      expect(batchesSent()).toBe(sentBefore);
      expect(await balanceOf(batch.id)).toBe(given.onHand);
    }
  });

  it('refuses a missing or unknown batch, and one of another store', async () => {
    const other = testContext(`${ctx.storeId}-other`);
    const foreign = await seedBatch(other, { product, qty: 5 });
    const sentBefore = batchesSent();
    await expect(adjustStock(ctx, owner, { batchId: '', qtyBase: 1, reason })).rejects.toMatchObject({
      code: 'VALIDATION',
      details: { fieldErrors: { batchId: ['Choose a batch'] } },
    });
    for (const batchId of ['no-such-batch', foreign.id]) {
      await expect(adjustStock(ctx, owner, { batchId, qtyBase: 1, reason })).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Batch not found' });
    }
    expect(batchesSent()).toBe(sentBefore);
  });

  it('saves an adjustment once under its movement id, answering a repeat with the first quantity', async () => {
    const batch = await batchOf(10);
    const movementId = ` adj-${batch.id} `;
    expect(await adjustStock(ctx, owner, { batchId: batch.id, qtyBase: -2, reason, movementId })).toBe(movementId.trim());
    const sentBefore = batchesSent();
    await expect(adjustStock(ctx, owner, { batchId: batch.id, qtyBase: -3, reason, movementId })).rejects.toMatchObject({
      code: 'ADJUSTMENT_ALREADY_SAVED',
      message: 'This stock adjustment was already saved',
      details: { movementId: movementId.trim(), qtyBase: -2 },
    });
    expect(batchesSent()).toBe(sentBefore);
    expect(await balanceOf(batch.id)).toBe(8);
    expect(await adjustedAudit(batch.id)).toHaveLength(1);
  });

  it('tells a try whose id was saved just before its plan that it was already saved', async () => {
    const batch = await batchOf(10);
    const movementId = `adj-${batch.id}`;
    // The first try's plan lands between this try's lookup and its own plan.
    const firstTry = [
      movementStep(ctx, { id: movementId, batchId: batch.id, productId: product.id, qtyBase: 3, type: 'adjustment', userId: owner.id, reason }),
      auditStep(ctx, { userId: owner.id, action: 'inventory.stock_adjusted', entity: 'batches', entityId: batch.id, details: { qtyBase: 3, reason } }),
    ];
    const retrying = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', plan: firstTry }] } });
    await expect(adjustStock(retrying, owner, { batchId: batch.id, qtyBase: 3, reason, movementId })).rejects.toMatchObject({
      code: 'ADJUSTMENT_ALREADY_SAVED',
      details: { movementId, qtyBase: 3 },
    });
    expect(retrying.driver.counts.batch).toBe(1);
    expect(await balanceOf(batch.id)).toBe(13);
    expect(await adjustedAudit(batch.id)).toHaveLength(1);
  });

  it('passes on any other failure of the plan', async () => {
    const batch = await batchOf(10);
    const lost = new ServiceCallError('DB_ERROR', 'disk I/O error');
    const failing = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { inject: [{ batch: 1, when: 'before', fail: lost }] } });
    await expect(adjustStock(failing, owner, { batchId: batch.id, qtyBase: 1, reason, movementId: `adj-${batch.id}` })).rejects.toBe(lost);

    // An id taken in another store clashes on the key, but is no earlier try of this adjustment.
    const other = testContext(`${ctx.storeId}-other`);
    const foreign = await seedBatch(other, { product, qty: 0 });
    const takenId = `adj-taken-${batch.id}`;
    await adjustStock(other, owner, { batchId: foreign.id, qtyBase: 1, reason, movementId: takenId });
    const clash = await adjustStock(ctx, owner, { batchId: batch.id, qtyBase: 1, reason, movementId: takenId }).catch((e: unknown) => e);
    expect(clash).toBeInstanceOf(ServiceCallError);
    expect(clash).toMatchObject({ code: 'DB_ERROR', message: expect.stringContaining('stock_movements.id') });
    expect(await balanceOf(batch.id)).toBe(10);
    expect(await adjustedAudit(batch.id)).toEqual([]);
  });

  it('lets only one of two removals racing on one batch through', async () => {
    const batch = await batchOf(4);
    // Both read the balance of 4 before either plan is sent.
    const barrier = createBarrier(2);
    const [a, b] = [1, 2].map(() => testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { hold: { barrier, calls: 'batch' } } }));
    const results = await Promise.allSettled([a, b].map((c) => adjustStock(c, owner, { batchId: batch.id, qtyBase: -3, reason })));
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    const failure = results.find((r) => r.status === 'rejected')?.reason as unknown;
    expect(failure).toBeInstanceOf(ServiceCallError);
    expect(failure).toMatchObject({ code: 'DB_ERROR', message: expect.stringContaining('batch_balances_qty_ck') });
    expect(a.driver.counts.batch + b.driver.counts.batch).toBe(2);
    expect(await balanceOf(batch.id)).toBe(1);
    expect(await adjustedAudit(batch.id)).toHaveLength(1);
  });

  it('refuses a cashier before reading anything', async () => {
    const batch = await batchOf(4);
    const sentBefore = fh.sent.length;
    await expect(adjustStock(ctx, cashier, { batchId: batch.id, qtyBase: 1, reason })).rejects.toMatchObject({
      code: 'FORBIDDEN',
      message: 'You do not have permission to do this',
      details: { permission: 'adjust_stock' },
    });
    expect(fh.sent.length).toBe(sentBefore);
  });
});
