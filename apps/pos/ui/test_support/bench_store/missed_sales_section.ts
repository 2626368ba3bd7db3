// Sales the shop missed over the year, as the till notes them: a product asked for that was out
// of stock (in its pack unit), or, a third of the time, something the shop does not carry,
// typed in by name. Each by the cashier on shift at their PC, in shop hours, with its audit row.
import { auditStep, queryStep } from '../../data';
import { missedSales } from '../../data/schema';
import type { BenchSection } from './generation_types';
import { weightedPicker } from './seeded_random';
import { inShopHours } from './year_calendar';

const NOT_CARRIED = ['Vitamin D drops', 'Baby formula 400g', 'Insulin pen needles', 'Nebuliser mask', 'Knee support, large', 'Glucose test strips'];

export const missedSalesSection: BenchSection = {
  name: 'missed sales',
  async make({ ctx, random, options, writer, made }) {
    const year = made.year;
    const count = options.sizes.documents?.missedSales ?? 0;
    if (year === undefined || count === 0) return;
    const names = async (table: 'products' | 'product_units') =>
      new Map((await ctx.driver.query(`SELECT id, name FROM ${table} WHERE store_id = ?`, [ctx.storeId], 'all')).rows as [string, string][]);
    const productNames = await names('products');
    const unitNames = await names('product_units');
    const pickProduct = weightedPicker(made.products.map((p) => p.weight));
    const times = new Float64Array(count);
    const days = new Uint16Array(count);
    for (let i = 0; i < count; i += 1) {
      days[i] = random.int(0, year.days.length - 1);
      times[i] = inShopHours(year.days[days[i]], random.next());
    }
    for (let i = 0; i < count; i += 1) {
      const shifts = year.shiftIds[days[i]];
      const member = random.pick(shifts.flatMap((id, m) => (id === null ? [] : [m])));
      const { cashierId, deviceId } = year.crew[member];
      ctx.clockMs.ms = times[i];
      ctx.deviceId = deviceId;
      const qty = random.int(1, 3);
      const product = random.chance(1 / 3) ? null : made.products[pickProduct(random)];
      const name = product === null ? random.pick(NOT_CARRIED) : (productNames.get(product.id) ?? '');
      const unitName = product === null ? '' : (unitNames.get(product.packUnitId) ?? '');
      const id = ctx.ids.newId();
      await writer.add(
        queryStep(
          ctx.db.insert(missedSales).values({
            id,
            storeId: ctx.storeId,
            productId: product?.id ?? null,
            name,
            qty,
            unitName,
            qtyBase: qty * (product?.packFactor ?? 1),
            note: random.chance(0.2) ? 'Customer will come back' : '',
            userId: cashierId,
            deviceId,
            createdAt: times[i],
            updatedAt: times[i],
          }),
        ),
        auditStep(ctx, { userId: cashierId, action: 'sale.missed', entity: 'missed_sales', entityId: id, details: { name, qty, unitName } }),
      );
    }
    ctx.deviceId = year.mainDeviceId;
  },
};
