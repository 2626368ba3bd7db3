// The bench store's earlier sales: bills spread over its year, shaped as completeSale writes
// them (the invoice number taken from its sequence in the same plan, the sale row, one line per
// cart line from one of the product's batches, the cash payment), so that reads of today's
// bills sit behind a large sales table. None falls on the day of the store's now. Stock is the
// movements section's: these rows move none.
import { DAY_MS } from '../../stock';
import { saleSteps, type SaleLineSeed } from '../sale_fixtures';
import type { BenchSection } from './generation';
import { weightedPicker } from './seeded_random';

export const salesSection: BenchSection = {
  name: 'earlier sales',
  async make({ ctx, random, options, start, writer, made }) {
    const count = options.sizes.sales ?? 0;
    if (count === 0) return;
    const { rows } = await ctx.driver.query(
      "SELECT id FROM payment_accounts WHERE store_id = ? AND type = 'cash' AND deleted_at IS NULL ORDER BY id LIMIT 1",
      [ctx.storeId],
      'all',
    );
    const cash = String((rows as [string][])[0][0]);
    const times = new Float64Array(count);
    for (let i = 0; i < count; i += 1) times[i] = start + DAY_MS + random.next() * (options.now - start - 2 * DAY_MS);
    times.sort();
    const pickProduct = weightedPicker(made.products.map((p) => p.weight));

    for (const at of times) {
      ctx.clockMs.ms = Math.floor(at);
      const lines: SaleLineSeed[] = [];
      for (let group = random.int(1, 5), lineGroup = 0; lineGroup < group; lineGroup += 1) {
        const product = made.products[pickProduct(random)];
        const qty = random.int(1, 3);
        const packPrice = random.int(30, 900) * 100;
        lines.push({
          lineGroup,
          productId: product.id,
          batchId: made.batches[product.batches[0]].id,
          unitId: product.packUnitId,
          qty,
          qtyBase: qty * product.packFactor,
          packPrice,
          amount: qty * packPrice,
          unitCostBase: 600_000,
        });
      }
      const total = lines.reduce((sum, line) => sum + line.amount, 0);
      const { steps } = saleSteps(ctx, {
        cashierId: random.pick(made.cashierIds),
        lines,
        payments: [{ accountId: cash, amount: total }],
      });
      await writer.add(...steps);
    }
  },
};
