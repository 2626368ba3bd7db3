// Quick receive against the real program: the batch, its opening movement and audit in one
// plan; the batch number kept upper-case and never twice; the stock bound; the cost from the
// trade price; and the owner-only permission.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { SessionUser } from '../../kit/store/session_user';
import { expiryOfMonth } from '../../stock';
import { auditRows, rowsOf, startFrameHost, tableCounts, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedProduct, seedStore, seedUser, type SeededProduct } from '../../test_support/seeds';
import { quickReceive } from './quick_receive';
import type { QuickReceiveInput } from './quick_receive_input';

describe('quick receive against the serve host', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let tabex: SeededProduct;

  const nextYear = expiryOfMonth(6, 2027);
  const strips = (over: Partial<QuickReceiveInput> = {}): QuickReceiveInput => ({
    productId: tabex.id,
    unitId: tabex.units[1].id,
    batchNo: 'q1',
    expiry: nextYear,
    qty: 3,
    mrp: 12_000,
    tradePrice: null,
    ...over,
  });
  const batchRow = async (id: string) =>
    (
      await rowsOf(
        ctx,
        `SELECT b.batch_no, b.expiry, b.pack_unit_id, b.mrp_per_pack, b.trade_price_per_pack, b.unit_cost_base, b.status,
                m.qty_base, m.type, m.user_id, m.reason, bb.qty_on_hand
           FROM batches b JOIN stock_movements m ON m.batch_id = b.id JOIN batch_balances bb ON bb.batch_id = b.id
          WHERE b.id = ?`,
        [id],
      )
    )[0];

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    tabex = await seedProduct(ctx, {
      name: 'Tabex',
      strength: '500mg',
      units: [
        { name: 'Tablet', factor: 1 },
        { name: 'Strip', factor: 10 },
        { name: 'Carton', factor: 10_000 },
      ],
    });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('saves the batch upper-cased with its opening movement and audit, then refuses the same number again', async () => {
    const id = await quickReceive(ctx, owner, strips({ batchNo: ' ab-12c ', tradePrice: 10_500 }));
    // Rs 105 a strip of 10: Rs 10.50 a tablet, in 1/10,000 paisa.
    expect(await batchRow(id)).toEqual([
      ...['AB-12C', nextYear, tabex.units[1].id, 12_000, 10_500, 10_500_000, 'active'],
      ...[30, 'opening', owner.id, 'Quick receive at the counter', 30],
    ]);
    expect((await auditRows(ctx, 'inventory.quick_receive')).filter((r) => r.entityId === id)).toEqual([
      { userId: owner.id, approvedBy: null, entity: 'batches', entityId: id, details: { productId: tabex.id, qtyBase: 30 } },
    ]);

    const before = await tableCounts(ctx);
    await expect(quickReceive(ctx, owner, strips({ batchNo: 'AB-12c' }))).rejects.toMatchObject({
      code: 'CONFLICT',
      message: 'Batch AB-12C already exists for Tabex 500mg. Adjust it in Inventory instead',
      details: { fieldErrors: { batchNo: ['This batch already exists'] } },
    });
    expect(await tableCounts(ctx)).toEqual(before);
  });

  it.each<[string, Partial<QuickReceiveInput>, unknown[]]>([
    ['a past expiry, for a supplier claim', { batchNo: 'old1', expiry: expiryOfMonth(1, 2026) }, ['OLD1', expiryOfMonth(1, 2026), 0, 0]],
    ['no trade price: costed at 0', { batchNo: 'free1' }, ['FREE1', nextYear, 0, 0]],
  ])('accepts %s', async (_name, over, want) => {
    const id = await quickReceive(ctx, owner, strips(over));
    const row = await batchRow(id);
    expect([row[0], row[1], row[4], row[5]]).toEqual(want);
  });

  it.each<[string, () => [SessionUser, Partial<QuickReceiveInput>], Record<string, unknown>]>([
    ['a cashier as approver', () => [cashier, {}], { code: 'FORBIDDEN' }],
    [
      '10,001 cartons of 10,000',
      () => [owner, { unitId: tabex.units[2].id, qty: 10_001 }],
      {
        code: 'VALIDATION',
        message: 'Quantity is more stock than the app can handle in one line',
        details: { fieldErrors: { qty: ['Quantity is too large'] } },
      },
    ],
    ['an unknown unit', () => [owner, { unitId: 'no-such-unit' }], { code: 'VALIDATION', message: 'Choose a unit of this product' }],
    ['an unknown product', () => [owner, { productId: 'no-such-product' }], { code: 'NOT_FOUND', message: 'Product not found' }],
    [
      'an empty batch number',
      () => [owner, { batchNo: '  ' }],
      { code: 'VALIDATION', details: { fieldErrors: { batchNo: ['Enter the batch number'] } } },
    ],
    [
      'an expiry mid-month',
      () => [owner, { expiry: nextYear - 86_400_000 }],
      { code: 'VALIDATION', details: { fieldErrors: { expiry: ['Expiry must be the last day of a month'] } } },
    ],
  ])('refuses %s, writing nothing', async (_name, given, want) => {
    const [approver, over] = given();
    const before = await tableCounts(ctx);
    await expect(quickReceive(ctx, approver, strips({ batchNo: 'refused', ...over }))).rejects.toMatchObject(want);
    expect(await tableCounts(ctx)).toEqual(before);
  });
});
