// The shell's two stock counts against the real program. Each case lives in a store of its own,
// so that every rule shows on its own instead of hiding inside one total.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { DomainError, queryStep, type DomainContext, type PlanStep } from '../data';
import { batches, products, stockMovements } from '../data/schema';
import { openNewStore, runSteps, startFrameHost, testContext, type FrameHost } from '../test_support/frame_host';
import { countExpiring, lowStockCount } from './index';
import { countExpiringBatches, countReorderProducts } from './stock_counts';

const DAY = 86_400_000;

interface BatchSpec {
  /** Expiry relative to the test clock. */
  expiresIn: number;
  /** Movements into the batch; their sum is its balance. */
  moves?: number[];
  status?: 'active' | 'blocked' | 'recalled';
  deleted?: boolean;
}

interface ProductSpec {
  reorderLevel?: number;
  isActive?: boolean;
  deleted?: boolean;
  batches?: BatchSpec[];
}

let seq = 0;

function productSteps(ctx: DomainContext, spec: ProductSpec): PlanStep[] {
  const now = ctx.clock.now();
  const productId = `p-${++seq}`;
  const steps: PlanStep[] = [
    queryStep(
      ctx.db.insert(products).values({
        id: productId,
        storeId: ctx.storeId,
        name: `Product ${seq}`,
        reorderLevel: spec.reorderLevel ?? 0,
        isActive: spec.isActive ?? true,
        createdAt: now,
        updatedAt: now,
        deletedAt: spec.deleted ? now : null,
      }),
    ),
  ];
  for (const batch of spec.batches ?? []) {
    const batchId = `b-${++seq}`;
    steps.push(
      queryStep(
        ctx.db.insert(batches).values({
          id: batchId,
          storeId: ctx.storeId,
          productId,
          batchNo: batchId,
          expiry: now + batch.expiresIn,
          packUnitId: 'unit',
          mrpPerPack: 1000,
          tradePricePerPack: 800,
          unitCostBase: 80,
          status: batch.status ?? 'active',
          createdAt: now,
          updatedAt: now,
          deletedAt: batch.deleted ? now : null,
        }),
      ),
    );
    for (const qty of batch.moves ?? []) {
      steps.push(
        queryStep(
          ctx.db.insert(stockMovements).values({
            id: `m-${++seq}`,
            storeId: ctx.storeId,
            batchId,
            productId,
            qtyBase: qty,
            type: qty > 0 ? 'purchase' : 'sale',
            createdAt: now,
          }),
        ),
      );
    }
  }
  return steps;
}

describe('stock counts against the serve host', () => {
  let fh: FrameHost;
  let storeId: string;

  beforeAll(async () => {
    fh = await startFrameHost();
    storeId = await openNewStore();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  /** A context on a store of its own holding only the given products. */
  async function storeWith(...specs: ProductSpec[]): Promise<DomainContext> {
    const ctx = testContext(`${storeId}-case-${++seq}`);
    await runSteps(ctx, specs.flatMap((spec) => productSteps(ctx, spec)));
    return ctx;
  }

  it('counts batches with stock whose expiry is within the days, expired ones included', async () => {
    const cases: [string, BatchSpec, { 0: number; 30: number; 90: number }][] = [
      ['expired yesterday', { expiresIn: -DAY, moves: [5] }, { 0: 1, 30: 1, 90: 1 }],
      ['in 20 days', { expiresIn: 20 * DAY, moves: [3] }, { 0: 0, 30: 1, 90: 1 }],
      ['in exactly 90 days', { expiresIn: 90 * DAY, moves: [1] }, { 0: 0, 30: 0, 90: 1 }],
      ['just after 90 days', { expiresIn: 90 * DAY + 1, moves: [1] }, { 0: 0, 30: 0, 90: 0 }],
      ['sold out', { expiresIn: 10 * DAY, moves: [4, -4] }, { 0: 0, 30: 0, 90: 0 }],
      ['never stocked', { expiresIn: 10 * DAY }, { 0: 0, 30: 0, 90: 0 }],
      ['deleted', { expiresIn: 10 * DAY, moves: [4], deleted: true }, { 0: 0, 30: 0, 90: 0 }],
      ['blocked, still on the shelf', { expiresIn: 10 * DAY, moves: [2], status: 'blocked' }, { 0: 0, 30: 1, 90: 1 }],
    ];
    for (const [name, batch, want] of cases) {
      const ctx = await storeWith({ batches: [batch] });
      const got = {
        0: await countExpiringBatches(ctx, 0),
        30: await countExpiringBatches(ctx, 30),
        90: await countExpiringBatches(ctx, 90),
      };
      expect(got, name).toEqual(want);
    }
  });

  it('counts each batch of a product and nothing of another store', async () => {
    const ctx = await storeWith({ batches: [{ expiresIn: DAY, moves: [1] }, { expiresIn: 2 * DAY, moves: [1] }] });
    await storeWith({ batches: [{ expiresIn: DAY, moves: [1] }] });
    expect(await countExpiringBatches(ctx, 90)).toBe(2);
  });

  it('refuses a number of days that is not a whole number of 0 or more', async () => {
    const ctx = await storeWith();
    for (const days of [-1, 1.5, Number.NaN]) {
      await expect(countExpiringBatches(ctx, days), String(days)).rejects.toBeInstanceOf(DomainError);
    }
  });

  it('counts products whose sellable stock is below their reorder level', async () => {
    const cases: [string, ProductSpec, number][] = [
      ['below the level', { reorderLevel: 10, batches: [{ expiresIn: 300 * DAY, moves: [4] }] }, 1],
      ['at the level', { reorderLevel: 10, batches: [{ expiresIn: 300 * DAY, moves: [6, 4] }] }, 0],
      ['summed over batches', { reorderLevel: 10, batches: [{ expiresIn: 300 * DAY, moves: [6] }, { expiresIn: 200 * DAY, moves: [5] }] }, 0],
      ['no reorder level', { reorderLevel: 0 }, 0],
      ['no batches at all', { reorderLevel: 5 }, 1],
      ['only expired stock', { reorderLevel: 5, batches: [{ expiresIn: -2 * DAY, moves: [20] }] }, 1],
      ['stock expiring today still sells', { reorderLevel: 5, batches: [{ expiresIn: -DAY / 2, moves: [20] }] }, 0],
      ['stock on a blocked batch', { reorderLevel: 5, batches: [{ expiresIn: 300 * DAY, moves: [20], status: 'blocked' }] }, 1],
      ['stock on a deleted batch', { reorderLevel: 5, batches: [{ expiresIn: 300 * DAY, moves: [20], deleted: true }] }, 1],
      ['inactive product', { reorderLevel: 5, isActive: false }, 0],
      ['deleted product', { reorderLevel: 5, deleted: true }, 0],
    ];
    for (const [name, product, want] of cases) {
      const ctx = await storeWith(product);
      expect(await countReorderProducts(ctx), name).toBe(want);
    }
  });

  it('answers under the stock entry\'s names too: recalled stock, a last day just ended, another store\'s products', async () => {
    const cases: [string, ProductSpec, { expiring: number; low: number }][] = [
      ['recalled stock still expires but does not sell', { reorderLevel: 5, batches: [{ expiresIn: 10 * DAY, moves: [20], status: 'recalled' }] }, { expiring: 1, low: 1 }],
      ['stock whose last day ended this instant', { reorderLevel: 5, batches: [{ expiresIn: -DAY, moves: [20] }] }, { expiring: 1, low: 1 }],
      ['a second batch fills the level', { reorderLevel: 5, batches: [{ expiresIn: -DAY, moves: [20] }, { expiresIn: 300 * DAY, moves: [5] }] }, { expiring: 1, low: 0 }],
    ];
    for (const [name, product, want] of cases) {
      const ctx = await storeWith(product);
      expect({ expiring: await countExpiring(ctx, 90), low: await lowStockCount(ctx) }, name).toEqual(want);
    }
    const ctx = await storeWith({ reorderLevel: 5 });
    await storeWith({ reorderLevel: 5 }, { reorderLevel: 5 });
    expect(await lowStockCount(ctx)).toBe(1);
  });
});
