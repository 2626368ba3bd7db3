// The bills behind the stock bought in over the year: every purchase movement the movements
// section wrote is a line of a posted bill, its id the line's. A supplier's deliveries of three
// days make one bill (a batch bought from no supplier in particular goes on one chosen for it),
// shaped as posting leaves it: the bill posted with its totals, each line linked to its batch,
// the supplier's ledger entry for the total, and the audit row.
import { auditStep, queryStep } from '../../data';
import { purchaseLines, purchases, supplierLedger } from '../../data/schema';
import type { BenchSection } from './generation_types';
import { dayIndex } from './year_calendar';

const DAYS_PER_BILL = 3;
const NOON_MS = 12 * 3_600_000;

export const billsSection: BenchSection = {
  name: 'posted bills for the stock bought in',
  async make({ ctx, writer, made }) {
    const year = made.year;
    if (year === undefined) return;
    const bills = new Map<string, typeof year.received>();
    for (const line of year.received) {
      const batch = made.batches[line.batch];
      const supplierId = batch.priced?.supplierId ?? made.supplierIds[line.batch % made.supplierIds.length];
      const key = `${supplierId} ${Math.floor(Math.max(0, dayIndex(year.days, line.at)) / DAYS_PER_BILL)}`;
      let lines = bills.get(key);
      if (lines === undefined) bills.set(key, (lines = []));
      lines.push(line);
    }
    const ordered = [...bills].sort(([, a], [, b]) => a[0].at - b[0].at);
    ctx.deviceId = year.mainDeviceId;
    let billNo = 0;
    for (const [key, lines] of ordered) {
      const supplierId = key.slice(0, key.indexOf(' '));
      const at = lines[0].at;
      ctx.clockMs.ms = at;
      const id = ctx.ids.newId();
      const rows = lines.map((line) => {
        const batch = made.batches[line.batch];
        const product = made.products[batch.product];
        const priced = batch.priced ?? { batchNo: '', mrpPerPack: 0, tradePricePerPack: 0, supplierId: null };
        const qty = line.qtyBase / product.packFactor;
        return {
          id: line.lineId,
          storeId: ctx.storeId,
          purchaseId: id,
          productId: product.id,
          unitId: product.packUnitId,
          batchNo: priced.batchNo,
          expiry: batch.expiry,
          qty,
          tradePrice: priced.tradePricePerPack,
          mrp: priced.mrpPerPack,
          lineTotal: qty * priced.tradePricePerPack,
          batchId: batch.id,
          createdAt: at,
          updatedAt: at,
        };
      });
      const total = rows.reduce((sum, row) => sum + row.lineTotal, 0);
      billNo += 1;
      await writer.add(
        queryStep(
          ctx.db.insert(purchases).values({
            id,
            storeId: ctx.storeId,
            supplierId,
            supplierInvoiceNo: `SI-${String(billNo).padStart(6, '0')}`,
            invoiceDate: year.days[Math.max(0, dayIndex(year.days, at))] + NOON_MS,
            status: 'posted',
            subtotal: total,
            total,
            createdAt: at,
            updatedAt: at,
          }),
        ),
        ...rows.map((row) => queryStep(ctx.db.insert(purchaseLines).values(row))),
        queryStep(
          ctx.db.insert(supplierLedger).values({ id: ctx.ids.newId(), storeId: ctx.storeId, supplierId, amount: total, type: 'purchase', refType: 'purchase', refId: id, createdAt: at }),
        ),
        auditStep(ctx, { userId: made.ownerId, action: 'purchasing.purchase_posted', entity: 'purchases', entityId: id, details: { total, lineCount: rows.length } }),
      );
    }
  },
};
