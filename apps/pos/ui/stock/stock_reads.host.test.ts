// Movement history and the expiry report against the real program: the joins that name the
// other branch of a transfer, the order of rows, the index the history read uses, and the
// values of each report row.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { queryStep, type DomainContext } from '../data';
import { incomingTransfers, manufacturers, stockTransferReceipts, stockTransfers, suppliers } from '../data/schema';
import type { SessionUser } from '../kit/store/session_user';
import { runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { seedBatch, seedProduct, seedStore, seedUser } from '../test_support/seeds';
import { expiryOfMonth } from './expiry';
import { expiryReport } from './expiry_report';
import { movementHistory } from './movement_history';
import { movementStep, type NewMovement } from './movement_step';

describe('stock reads against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { name: 'Amna Raza', username: 'amna', role: 'owner', pin: '1111' });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  describe('movementHistory', () => {
    /** A movement saved at the given time. */
    async function move(c: DomainContext & { clockMs: { ms: number } }, at: number, movement: Omit<NewMovement, 'id'> & { id?: string }) {
      const ms = c.clockMs.ms;
      c.clockMs.ms = at;
      await runSteps(c, [movementStep(c, { id: c.ids.newId(), ...movement })]);
      c.clockMs.ms = ms;
    }

    function transferRows(c: DomainContext) {
      const now = c.clock.now();
      const own = (id: string, transferNo: string | null, toStoreName: string) =>
        queryStep(c.db.insert(stockTransfers).values({ id, storeId: c.storeId, transferNo, toStoreId: 'branch', toStoreName, createdBy: owner.id, createdAt: now, updatedAt: now }));
      const receipt = (transferId: string, receiptNo: string, fromStoreName: string) =>
        queryStep(
          c.db.insert(stockTransferReceipts).values({
            id: c.ids.newId(),
            storeId: c.storeId,
            receiptNo,
            transferId,
            fromStoreId: 'branch',
            fromStoreName,
            receivedBy: owner.id,
            createdAt: now,
            updatedAt: now,
          }),
        );
      return [
        own('t-sent', 'TR-0007', 'Gulberg'),
        own('t-back', 'TR-0008', 'DHA Phase 5'),
        own('t-draft', null, 'Gulberg'),
        receipt('t-in', 'RCV-0001', 'Saddar'),
        queryStep(c.db.insert(incomingTransfers).values({ id: 't-in', storeId: c.storeId, transferNo: 'SD-0042', fromStoreId: 'branch', fromStoreName: 'Saddar', sentAt: now })),
        receipt('t-in-unknown', 'RCV-0002', 'Johar Town'),
      ];
    }

    it('names the other branch and the number both sides know a transfer by, newest first', async () => {
      const c = testContext(`${ctx.storeId}-history`, { clock: ctx.clockMs });
      await runSteps(c, transferRows(c));
      const product = await seedProduct(c);
      const batch = await seedBatch(c, { product, qty: 100, batchNo: 'LOT-1', expiry: expiryOfMonth(6, 2028) });
      const base = { batchId: batch.id, productId: product.id };
      const t0 = c.clock.now() + 1_000;
      await move(c, t0 + 1, { ...base, qtyBase: -10, type: 'transfer_out', refType: 'stock_transfer', refId: 't-sent', userId: owner.id });
      await move(c, t0 + 2, { ...base, qtyBase: 10, type: 'transfer_in', refType: 'stock_transfer', refId: 't-back' });
      await move(c, t0 + 3, { ...base, qtyBase: 6, type: 'transfer_in', refType: 'stock_transfer', refId: 't-in' });
      await move(c, t0 + 4, { ...base, qtyBase: 2, type: 'transfer_in', refType: 'stock_transfer', refId: 't-in-unknown' });
      await move(c, t0 + 5, { ...base, qtyBase: -1, type: 'transfer_out', refType: 'stock_transfer', refId: 't-draft' });
      // An adjustment that happens to carry a transfer's id is no transfer.
      await move(c, t0 + 6, { ...base, qtyBase: -1, type: 'adjustment', refId: 't-sent', reason: 'Counted' });
      // Two movements of one instant: the larger id first.
      await move(c, t0 + 7, { ...base, id: 'm-a', qtyBase: 1, type: 'adjustment', reason: 'a' });
      await move(c, t0 + 7, { ...base, id: 'm-b', qtyBase: 1, type: 'adjustment', reason: 'b' });

      const history = await movementHistory(c, product.id);
      expect(history.map((m) => [m.id.startsWith('m-') ? m.id : m.type, m.qtyBase, m.transfer])).toEqual([
        ['m-b', 1, null],
        ['m-a', 1, null],
        ['adjustment', -1, null],
        ['transfer_out', -1, null],
        ['transfer_in', 2, { kind: 'received', branch: 'Johar Town', number: 'RCV-0002' }],
        ['transfer_in', 6, { kind: 'received', branch: 'Saddar', number: 'SD-0042' }],
        ['transfer_in', 10, { kind: 'returned', branch: 'DHA Phase 5', number: 'TR-0008' }],
        ['transfer_out', -10, { kind: 'sent', branch: 'Gulberg', number: 'TR-0007' }],
        ['opening', 100, null],
      ]);
      expect(history[7]).toEqual({
        id: history[7]?.id,
        storeId: c.storeId,
        batchId: batch.id,
        productId: product.id,
        qtyBase: -10,
        type: 'transfer_out',
        refType: 'stock_transfer',
        refId: 't-sent',
        userId: owner.id,
        reason: null,
        createdAt: t0 + 1,
        batchNo: 'LOT-1',
        expiry: expiryOfMonth(6, 2028),
        userName: 'Amna Raza',
        transfer: { kind: 'sent', branch: 'Gulberg', number: 'TR-0007' },
      });
      expect(history[6]?.userName).toBeNull();
      expect((await movementHistory(c, product.id, 2)).map((m) => m.id)).toEqual(['m-b', 'm-a']);
      // The same product id in another store shows nothing of this one.
      expect(await movementHistory(testContext(`${ctx.storeId}-elsewhere`), product.id)).toEqual([]);
    });

    it('reads through the index that leads with the store and the product', async () => {
      const c = testContext(ctx.storeId, { clock: ctx.clockMs, wrap: {} });
      await movementHistory(c, 'any-product');
      const [read] = c.driver.calls;
      expect(c.driver.counts).toEqual({ query: 1, batch: 0 });
      if (read?.kind !== 'query') throw new Error('expected the history read');
      const { rows } = await ctx.driver.query(`EXPLAIN QUERY PLAN ${read.sql}`, read.params, 'all');
      const plan = (rows as unknown[][]).map((row) => String(row[3])).join('\n');
      expect(plan).toMatch(/SEARCH stock_movements USING INDEX idx_stock_movements_store_product \(store_id=\? AND product_id=\?\)/);
    });
  });

  describe('expiryReport', () => {
    it('lists batches with stock expiring within the days, expired first, with their values', async () => {
      const c = testContext(`${ctx.storeId}-expiry`, { clock: ctx.clockMs });
      const now = c.clock.now(); // 14 December 2026, 08:00 UTC
      await runSteps(c, [
        queryStep(c.db.insert(manufacturers).values({ id: 'getz', storeId: c.storeId, name: 'Getz Pharma', createdAt: now, updatedAt: now })),
        queryStep(c.db.insert(suppliers).values({ id: 'medi', storeId: c.storeId, name: 'Medi Distributors', createdAt: now, updatedAt: now })),
      ]);
      const panadol = await seedProduct(c, {
        name: 'Panadol',
        strength: '500mg',
        manufacturerId: 'getz',
        units: [{ name: 'Tablet', factor: 1 }, { name: 'Box', factor: 100 }],
      });
      // Its base unit was removed: quantities read in packs.
      const syrup = await seedProduct(c, { name: 'Brufen Syrup', units: [{ name: 'Bottle', factor: 1, deleted: true }, { name: 'Carton', factor: 10 }] });
      const amoxil = await seedProduct(c, { name: 'Amoxil', units: [{ name: 'Capsule', factor: 1 }] });

      const box = panadol.units[1]!;
      const carton = syrup.units[1]!;
      const december = expiryOfMonth(12, 2026);
      const expired = await seedBatch(c, { product: syrup, packUnit: carton, expiry: expiryOfMonth(10, 2026), qty: 5, mrpPerPack: 1_999, unitCostBase: 12_345, batchNo: 'S-1' });
      const soon = await seedBatch(c, { product: panadol, packUnit: box, expiry: december, qty: 150, mrpPerPack: 25_000, unitCostBase: 454_545, supplierId: 'medi', batchNo: 'P-1', status: 'blocked' });
      const sameDay = await seedBatch(c, { product: amoxil, expiry: december, qty: 3, mrpPerPack: 1_000, unitCostBase: 70_000, batchNo: 'A-1' });
      const february = await seedBatch(c, { product: amoxil, expiry: expiryOfMonth(2, 2027), qty: 1, mrpPerPack: 1_000, unitCostBase: 70_000 });
      await seedBatch(c, { product: amoxil, expiry: expiryOfMonth(4, 2027), qty: 1 }); // past 90 days
      await seedBatch(c, { product: amoxil, expiry: december, qty: 0 }); // never stocked

      const report = await expiryReport(c);
      expect(report.map((r) => r.batchId)).toEqual([expired.id, sameDay.id, soon.id, february.id]);
      expect(report[0]).toEqual({
        batchId: expired.id,
        productId: syrup.id,
        productName: 'Brufen Syrup',
        strength: '',
        manufacturer: '',
        batchNo: 'S-1',
        expiry: expiryOfMonth(10, 2026),
        status: 'active',
        qtyOnHand: 5,
        baseUnitName: 'Carton',
        packUnitName: 'Carton',
        packFactor: 10,
        supplierId: null,
        supplierName: null,
        costValue: 6, // 5 × 12,345 / 10,000 = 6.17
        mrpValue: 1_000, // 5 × 1,999 / 10 = 999.5, half up
        daysLeft: -44,
        bucket: 'expired',
      });
      expect(report[2]).toEqual({
        batchId: soon.id,
        productId: panadol.id,
        productName: 'Panadol',
        strength: '500mg',
        manufacturer: 'Getz Pharma',
        batchNo: 'P-1',
        expiry: december,
        status: 'blocked',
        qtyOnHand: 150,
        baseUnitName: 'Tablet',
        packUnitName: 'Box',
        packFactor: 100,
        supplierId: 'medi',
        supplierName: 'Medi Distributors',
        costValue: 6_818, // 150 × 454,545 / 10,000 = 6,818.18
        mrpValue: 37_500,
        daysLeft: 17,
        bucket: 'd30',
      });
      expect(report[3]).toMatchObject({ daysLeft: 76, bucket: 'd90' });
      expect((await expiryReport(c, { withinDays: 0 })).map((r) => r.batchId)).toEqual([expired.id]);
    });
  });
});
