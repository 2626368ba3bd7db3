// Stock sent back to suppliers, as the supplier return dialog writes it: a batch's expired stock
// claimed back whole, or a few damaged units of one still good, each credited at its trade price
// against the supplier's account. A batch is returned only after its last sale or adjustment,
// and never more than it holds then, so its stock stays at or above zero in time order as well as
// in the order the rows are written.
import { auditStep, queryStep } from '../../data';
import { purchaseReturnLines, purchaseReturns, supplierLedger } from '../../data/schema';
import { DAY_MS, movementStep } from '../../stock';
import type { BenchSection } from './generation_types';
import { dayIndex, inShopHours } from './year_calendar';

export const supplierReturnsSection: BenchSection = {
  name: 'returns to suppliers',
  async make({ ctx, random, options, writer, made }) {
    const year = made.year;
    const count = options.sizes.documents?.supplierReturns ?? 0;
    if (year === undefined || year.stockEnd === undefined || count === 0) return;
    const { balances, lastAt } = year.stockEnd;
    const lastDay = year.days.length - 1;
    const candidates: number[] = [];
    for (let b = 0; b < made.batches.length; b += 1) if (balances[b] > 0 && dayIndex(year.days, lastAt[b]) < lastDay) candidates.push(b);
    const planned: { batch: number; at: number }[] = [];
    for (let n = 0; n < count && candidates.length > 0; n += 1) {
      const b = candidates.splice(random.int(0, candidates.length - 1), 1)[0];
      const day = random.int(Math.max(0, dayIndex(year.days, lastAt[b])) + 1, lastDay);
      planned.push({ batch: b, at: inShopHours(year.days[day], random.next()) });
    }
    planned.sort((a, b) => a.at - b.at);
    ctx.deviceId = year.mainDeviceId;
    for (const { batch: b, at } of planned) {
      const batch = made.batches[b];
      const product = made.products[batch.product];
      const expired = at >= batch.expiry + DAY_MS;
      const qtyBase = expired ? balances[b] : random.int(1, Math.min(balances[b], product.packFactor));
      balances[b] -= qtyBase;
      const tradePrice = batch.priced?.tradePricePerPack ?? 0;
      const amount = Math.round((qtyBase * tradePrice) / product.packFactor / 100) * 100;
      const supplierId = batch.priced?.supplierId ?? made.supplierIds[b % made.supplierIds.length];
      const reason = expired ? 'expiry_claim' : 'damage';
      ctx.clockMs.ms = at;
      const id = ctx.ids.newId();
      await writer.add(
        queryStep(ctx.db.insert(purchaseReturns).values({ id, storeId: ctx.storeId, supplierId, reason, createdAt: at, updatedAt: at })),
        queryStep(ctx.db.insert(purchaseReturnLines).values({ id: ctx.ids.newId(), storeId: ctx.storeId, purchaseReturnId: id, batchId: batch.id, qtyBase, amount, createdAt: at, updatedAt: at })),
        movementStep(ctx, { id: ctx.ids.newId(), batchId: batch.id, productId: product.id, qtyBase: -qtyBase, type: 'purchase_return', refType: 'purchase_return', refId: id, userId: made.ownerId }),
        queryStep(
          ctx.db.insert(supplierLedger).values({ id: ctx.ids.newId(), storeId: ctx.storeId, supplierId, amount: -amount, type: 'purchase_return', refType: 'purchase_return', refId: id, createdAt: at }),
        ),
        auditStep(ctx, { userId: made.ownerId, action: 'purchasing.return_created', entity: 'purchase_returns', entityId: id, details: { supplierId, reason, totalAmount: amount } }),
      );
    }
  },
};
