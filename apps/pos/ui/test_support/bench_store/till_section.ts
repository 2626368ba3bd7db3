// The bench store's till: a cashier with an open shift and a shelf of products stocked deeply
// enough that the sale benchmarks can sell the same cart hundreds of times without a line
// running short. Made last, at the store's now, so nothing later in its history touches it.
import { queryStep } from '../../data';
import { shifts } from '../../data/schema';
import { expiryOfMonth } from '../../stock';
import { addUser } from '../frame_host';
import { batchSeedSteps, productSeedSteps } from '../seeds';
import type { BenchSection } from './generation_types';

/** As many products as the sale benchmark's cart has lines. */
export const TILL_PRODUCTS = 20;
/** Tablets in each till product's one batch: enough for fifty thousand sales of a strip. */
const TILL_STOCK = 500_000;

export const tillSection: BenchSection = {
  name: 'a till: an open shift and products stocked for repeated sales',
  async make({ ctx, random, options, writer, made }) {
    ctx.clockMs.ms = options.now - 2 * 3_600_000;
    const cashier = await addUser(ctx, { name: 'Till Cashier', username: 'till', role: 'cashier', pin: '5186' });
    const date = new Date(options.now);
    const twoYearsOn = expiryOfMonth(date.getUTCMonth() + 1, date.getUTCFullYear() + 2);
    const products: { productId: string; unitId: string }[] = [];
    for (let i = 1; i <= TILL_PRODUCTS; i += 1) {
      const { product, steps } = productSeedSteps(ctx, {
        name: `Till item ${i}`,
        units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }],
      });
      const strip = product.units[1];
      const batch = batchSeedSteps(ctx, {
        product,
        packUnit: strip,
        batchNo: `T${random.int(10_000, 99_999)}`,
        expiry: twoYearsOn,
        mrpPerPack: random.int(30, 900) * 100,
        qty: TILL_STOCK,
        userId: made.ownerId,
      });
      await writer.add(...steps, ...batch.steps);
      products.push({ productId: product.id, unitId: strip.id });
    }
    // Opened on no PC in particular, so that any context may sell on it.
    const now = ctx.clock.now();
    await writer.add(
      queryStep(
        ctx.db.insert(shifts).values({ id: ctx.ids.newId(), storeId: ctx.storeId, userId: cashier.id, openedAt: now, openingCash: 500_000, deviceId: null, createdAt: now, updatedAt: now }),
      ),
    );
    made.facts.till = { cashier, products };
  },
};
