// Each product's kept stock figure against the real program: after every kind of write that
// moves stock or moves a batch in or out of a product's figure (a sale, a return, an
// adjustment, a write-off, a transfer's movements, a blocked, recalled, deleted or restored
// batch, a batch written after its movements) and every change of a product's level or state,
// the figure equals the sum of the live, active batches' balances, and the reorder badge counts
// what the plain read counts.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { runPlan, sqlStep } from '../data';
import type { SessionUser } from '../kit/store/session_user';
import { adjustStock, countReorderProducts, DAY_MS, movementStep, setBatchStatus, writeOffBatch } from '../stock';
import { rowsOf, runSteps, startFrameHost, testClock, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { plainCountReorderProducts } from '../test_support/plain_read_forms';
import { keptAndSummedStock } from '../test_support/product_stock_figures';
import { seedBatch, seedProduct, seedStore, seedUser, type SeededBatch, type SeededProduct } from '../test_support/seeds';
import { completeSale } from './complete_sale';
import { processReturn } from './returns/process_return';
import { openShift } from './shifts/open_shift';

describe('the kept stock figure of each product', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;
  let cash: string;
  let strips: SeededProduct;
  let syrup: SeededProduct;
  let fresh: SeededBatch;
  let older: SeededBatch;
  let bottles: SeededBatch;

  /** The kept figures agree with the balances, and the badge with the plain read, now and around the batches' last days. */
  async function expectAgreement(step: string): Promise<number> {
    const { kept, summed } = await keptAndSummedStock(ctx);
    expect(kept, step).toEqual(summed);
    for (const at of [ctx.clock.now(), older.expiry + DAY_MS, older.expiry + DAY_MS - 1, fresh.expiry + DAY_MS]) {
      const atCtx = testContext(ctx.storeId, { clock: testClock(at) });
      expect(await countReorderProducts(atCtx), `${step} at ${new Date(at).toISOString()}`).toBe(await plainCountReorderProducts(atCtx));
    }
    return countReorderProducts(ctx);
  }

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    cashier = await seedUser(ctx, { username: 'sara', role: 'cashier', pin: '2222' });
    cash = String((await rowsOf(ctx, "SELECT id FROM payment_accounts WHERE type = 'cash'"))[0]![0]);
    await openShift(ctx, cashier, { openingCash: 0 });
    const now = ctx.clock.now();
    strips = await seedProduct(ctx, { name: 'Panadol', units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
    syrup = await seedProduct(ctx, { name: 'Brufen Syrup', units: [{ name: 'Bottle', factor: 1 }] });
    await runSteps(ctx, [
      sqlStep('UPDATE products SET reorder_level = 40 WHERE id = ?', [strips.id], 1),
      sqlStep('UPDATE products SET reorder_level = 3 WHERE id = ?', [syrup.id], 1),
    ]);
    fresh = await seedBatch(ctx, { product: strips, packUnit: strips.units[1], qty: 30, expiry: now + 300 * DAY_MS });
    older = await seedBatch(ctx, { product: strips, packUnit: strips.units[1], qty: 20, expiry: now + 20 * DAY_MS });
    bottles = await seedBatch(ctx, { product: syrup, qty: 5, expiry: now + 200 * DAY_MS });
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('follows every write that moves stock or moves a batch in or out of the figure', async () => {
    const steps: [string, () => Promise<unknown>][] = [
      ['seeded', async () => undefined],
      [
        'a sale of a strip and a bottle',
        async () => {
          const { sale } = await completeSale(
            ctx,
            cashier,
            {
              cart: {
                lines: [
                  { productId: strips.id, unitId: strips.units[1]!.id, qty: 1 },
                  { productId: syrup.id, unitId: syrup.units[0]!.id, qty: 3 },
                ],
              },
              payments: [{ accountId: cash, amount: 40_000 }],
              creditAmount: 0,
            },
            null,
          );
          const lines = await rowsOf(ctx, 'SELECT id, qty_base FROM sale_lines WHERE sale_id = ? ORDER BY product_id = ? DESC', [sale.id, syrup.id]);
          // One bottle back on the shelf, a tablet to damage.
          await processReturn(ctx, owner, {
            saleId: sale.id,
            lines: [
              { saleLineId: String(lines[0]![0]), qtyBase: 1 },
              { saleLineId: String(lines[1]![0]), qtyBase: 1, restock: false },
            ],
            refundAccountId: cash,
            cashierId: cashier.id,
          });
        },
      ],
      ['an adjustment down to nothing', () => adjustStock(ctx, owner, { batchId: bottles.id, qtyBase: -3, reason: 'Counted the shelf' })],
      ['an adjustment back up', () => adjustStock(ctx, owner, { batchId: bottles.id, qtyBase: 2, reason: 'Found in the store room' })],
      ['the older batch blocked', () => setBatchStatus(ctx, owner, older.id, 'blocked', 'Damaged box')],
      ['the older batch recalled', () => setBatchStatus(ctx, owner, older.id, 'recalled', 'Maker recall')],
      ['the older batch active again', () => setBatchStatus(ctx, owner, older.id, 'active')],
      ['part of the older batch written off', () => writeOffBatch(ctx, owner, older.id, { qtyBase: 5, reason: 'Expired' })],
      [
        'a transfer out and one in',
        () =>
          runPlan(ctx.driver, [
            movementStep(ctx, { id: ctx.ids.newId(), batchId: fresh.id, productId: strips.id, qtyBase: -12, type: 'transfer_out', userId: owner.id }),
            movementStep(ctx, { id: ctx.ids.newId(), batchId: bottles.id, productId: syrup.id, qtyBase: 4, type: 'transfer_in', userId: owner.id }),
          ]),
      ],
      ['the fresh batch deleted', () => runSteps(ctx, [sqlStep('UPDATE batches SET deleted_at = ? WHERE id = ?', [ctx.clock.now(), fresh.id], 1)])],
      ['the fresh batch back', () => runSteps(ctx, [sqlStep('UPDATE batches SET deleted_at = NULL WHERE id = ?', [fresh.id], 1)])],
      ['the bottles moved to the other product', () => runSteps(ctx, [sqlStep('UPDATE batches SET product_id = ? WHERE id = ?', [strips.id, bottles.id], 1)])],
      ['and back', () => runSteps(ctx, [sqlStep('UPDATE batches SET product_id = ? WHERE id = ?', [syrup.id, bottles.id], 1)])],
      [
        'a batch written after its movement',
        async () => {
          const id = ctx.ids.newId();
          await runPlan(ctx.driver, [movementStep(ctx, { id: ctx.ids.newId(), batchId: id, productId: syrup.id, qtyBase: 7, type: 'opening', userId: null })]);
          await runSteps(ctx, [
            sqlStep(
              `INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base, status, created_at, updated_at)
               VALUES (?, ?, ?, 'LATE', ?, ?, 1000, 800, 80, 'active', ?, ?)`,
              [id, ctx.storeId, syrup.id, ctx.clock.now() + 100 * DAY_MS, syrup.units[0]!.id, ctx.clock.now(), ctx.clock.now()],
              1,
            ),
          ]);
        },
      ],
      ['the deleted product', () => runSteps(ctx, [sqlStep('UPDATE products SET deleted_at = ? WHERE id = ?', [ctx.clock.now(), syrup.id], 1)])],
      ['the deleted product back', () => runSteps(ctx, [sqlStep('UPDATE products SET deleted_at = NULL WHERE id = ?', [syrup.id], 1)])],
      ['a level raised over the stock', () => runSteps(ctx, [sqlStep('UPDATE products SET reorder_level = 500 WHERE id = ?', [strips.id], 1)])],
      ['the product deactivated', () => runSteps(ctx, [sqlStep('UPDATE products SET is_active = 0 WHERE id = ?', [strips.id], 1)])],
      ['and active again', () => runSteps(ctx, [sqlStep('UPDATE products SET is_active = 1 WHERE id = ?', [strips.id], 1)])],
      ['a new product with a level and no stock', () => seedProduct(ctx, { name: 'Amoxil', reorderLevel: 5, units: [{ name: 'Capsule', factor: 1 }] })],
      ['the level taken away again', () => runSteps(ctx, [sqlStep('UPDATE products SET reorder_level = 0 WHERE id = ?', [strips.id], 1)])],
    ];
    const badges: number[] = [];
    for (const [step, write] of steps) {
      await write();
      badges.push(await expectAgreement(step));
    }
    // The steps took the badge both ways, so the comparison compared something.
    expect(new Set(badges)).toEqual(new Set([0, 1, 2]));
  });
});
