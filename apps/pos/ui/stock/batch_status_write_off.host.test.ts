// Batch status changes and write-offs against the real program.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { GuardFailedError, ServiceCallError } from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { auditRows, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser, type SeededProduct } from '../test_support/seeds';
import { createBarrier } from '../test_support/wrap_driver';
import { batchQtyOnHand } from './batch_reads';
import { setBatchStatus } from './batch_status';
import { movementStep } from './movement_step';
import { writeOffBatch } from './write_off';

describe('batch status and write-off against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let product: SeededProduct;

  const batchesSent = () => fh.sent.filter((c) => c.command === 'db_batch').length;
  const statusOf = async (batchId: string) =>
    (await ctx.driver.query('SELECT status, updated_at FROM batches WHERE id = ?', [batchId], 'get')).rows as [string, number];
  const auditOf = async (action: string, batchId: string) => (await auditRows(ctx, action)).filter((r) => r.entityId === batchId);

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    product = await seedProduct(ctx, { name: 'Augmentin', units: [{ name: 'Tablet', factor: 1 }, { name: 'Box', factor: 12 }] });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  describe('setBatchStatus', () => {
    it('blocks a batch with its audit row, and writes nothing when the status stays', async () => {
      const batch = await seedBatch(ctx, { product, qty: 5 });
      ctx.clockMs.ms += 60_000;
      await setBatchStatus(ctx, owner, batch.id, 'blocked', 'Supplier recall notice');
      expect(await statusOf(batch.id)).toEqual(['blocked', ctx.clockMs.ms]);
      expect(await auditOf('inventory.batch_status_changed', batch.id)).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'batches', entityId: batch.id, details: { from: 'active', to: 'blocked', reason: 'Supplier recall notice' } },
      ]);

      const sentBefore = batchesSent();
      await setBatchStatus(ctx, owner, batch.id, 'blocked');
      expect(batchesSent()).toBe(sentBefore);
      expect(await auditOf('inventory.batch_status_changed', batch.id)).toHaveLength(1);
    });

    it('keeps a status another PC set between the read and the write', async () => {
      const batch = await seedBatch(ctx, { product, qty: 5 });
      // Both read "active" before either plan is sent.
      const barrier = createBarrier(2);
      const [a, b] = [1, 2].map(() => testContext(ctx.storeId, { clock: ctx.clockMs, wrap: { hold: { barrier, calls: 'batch' } } }));
      const targets = ['blocked', 'recalled'] as const;
      const results = await Promise.allSettled([a, b].map((c, i) => setBatchStatus(c, owner, batch.id, targets[i])));
      const saved = results.findIndex((r) => r.status === 'fulfilled');
      const refused = results.find((r) => r.status === 'rejected')?.reason as unknown;
      expect(saved).toBeGreaterThanOrEqual(0);
      expect(refused).toBeInstanceOf(GuardFailedError);
      expect(refused).toMatchObject({ stepIndex: 0, expected: 1, actual: 0 });
      expect((await statusOf(batch.id))[0]).toBe(targets[saved]);
      expect(await auditOf('inventory.batch_status_changed', batch.id)).toHaveLength(1);
    });

    it('refuses an unknown status, an unknown batch and a cashier, sending nothing', async () => {
      const batch = await seedBatch(ctx, { product, qty: 5 });
      const sentBefore = batchesSent();
      await expect(setBatchStatus(ctx, owner, batch.id, 'expired')).rejects.toMatchObject({ code: 'VALIDATION', message: 'Unknown batch status' });
      await expect(setBatchStatus(ctx, owner, 'no-such-batch', 'blocked')).rejects.toMatchObject({ code: 'NOT_FOUND', message: 'Batch not found' });
      await expect(setBatchStatus(ctx, cashier, batch.id, 'blocked')).rejects.toMatchObject({ code: 'FORBIDDEN', details: { permission: 'adjust_stock' } });
      expect(batchesSent()).toBe(sentBefore);
      expect((await statusOf(batch.id))[0]).toBe('active');
    });
  });

  describe('writeOffBatch', () => {
    it('writes off the whole balance as expired by default, with what it cost', async () => {
      const batch = await seedBatch(ctx, { product, qty: 12, unitCostBase: 454_545, status: 'recalled' });
      const movementId = await writeOffBatch(ctx, owner, batch.id);
      expect(await batchQtyOnHand(ctx, batch.id)).toBe(0);
      const { rows } = await ctx.driver.query('SELECT qty_base, type, user_id, reason FROM stock_movements WHERE id = ?', [movementId], 'get');
      expect(rows).toEqual([-12, 'expiry_writeoff', owner.id, 'Expired']);
      expect(await auditOf('inventory.expiry_writeoff', batch.id)).toEqual([
        { userId: owner.id, approvedBy: null, entity: 'batches', entityId: batch.id, details: { qtyBase: 12, reason: 'Expired', costValue: 545 } },
      ]);
    });

    it('writes off part of it with the reason given', async () => {
      const batch = await seedBatch(ctx, { product, qty: 12, unitCostBase: 10_000 });
      await writeOffBatch(ctx, owner, batch.id, { qtyBase: 5, reason: '  Broken strips ' });
      expect(await batchQtyOnHand(ctx, batch.id)).toBe(7);
      expect((await auditOf('inventory.expiry_writeoff', batch.id))[0]?.details).toEqual({ qtyBase: 5, reason: 'Broken strips', costValue: 5 });
    });

    it('refuses quantities outside 1 to the balance, and batches without stock, sending nothing', async () => {
      const batch = await seedBatch(ctx, { product, qty: 12 });
      const empty = await seedBatch(ctx, { product, qty: 0 });
      const sentBefore = batchesSent();
      for (const qtyBase of [0, 13, 1.5, -1]) {
        await expect(writeOffBatch(ctx, owner, batch.id, { qtyBase }), String(qtyBase)).rejects.toMatchObject({
          code: 'VALIDATION',
          message: 'Write off between 1 and 12',
        });
      }
      for (const batchId of [empty.id, 'no-such-batch']) {
        await expect(writeOffBatch(ctx, owner, batchId)).rejects.toMatchObject({ code: 'VALIDATION', message: 'This batch has no stock to write off' });
      }
      await expect(writeOffBatch(ctx, cashier, batch.id)).rejects.toMatchObject({ code: 'FORBIDDEN', details: { permission: 'adjust_stock' } });
      expect(batchesSent()).toBe(sentBefore);
      expect(await batchQtyOnHand(ctx, batch.id)).toBe(12);
    });

    it('fails whole on a balance larger than one movement may take', async () => {
      const batch = await seedBatch(ctx, { product, qty: 100_000_000 });
      await ctx.driver.batch([movementStep(ctx, { id: ctx.ids.newId(), batchId: batch.id, productId: product.id, qtyBase: 1, type: 'opening' })]);
      const failure = await writeOffBatch(ctx, owner, batch.id).catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(ServiceCallError);
      expect(failure).toMatchObject({ code: 'DB_ERROR', message: expect.stringContaining('stock_movements.qty_base out of range') });
      expect(await batchQtyOnHand(ctx, batch.id)).toBe(100_000_001);
      expect(await auditOf('inventory.expiry_writeoff', batch.id)).toEqual([]);
    });
  });
});
