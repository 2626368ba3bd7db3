// Sale returns over the year, shaped as the return screen writes them: one line of an earlier
// bill brought back within a week (in shop hours, by the cashier on shift), numbered in the same
// plan, refunded from the account it was paid from (a bill on a customer's account is credited
// back to it instead), its stock coming back through a movement of its batch and, for the one
// in five not put back on the shelf, going out again as damage.
import { auditStep, queryStep } from '../../data';
import { customerLedger, saleReturnLines, saleReturns } from '../../data/schema';
import { allocateDocumentNumber, documentYear } from '../../sell';
import { movementStep } from '../../stock';
import type { BenchSection } from './generation_types';
import { dayIndex, inShopHours } from './year_calendar';
import { addFlow } from './year_setup_section';

const RESTOCKED = 0.8;

export const returnsSection: BenchSection = {
  name: 'sale returns',
  async make({ ctx, random, writer, made }) {
    const year = made.year;
    if (year === undefined) return;
    const lastDay = year.days.length - 1;
    const planned = year.returnable.map((sale) => {
      const day = Math.min(lastDay, dayIndex(year.days, sale.at) + random.int(0, 7));
      const earliest = Math.max(sale.at + 60_000, year.days[day]);
      const at = Math.max(earliest, inShopHours(year.days[day], random.next()));
      return { sale, at, day };
    });
    planned.sort((a, b) => a.at - b.at);
    for (const { sale, at, day } of planned) {
      // The cashier of the bill if still on shift that day, else the first one who is.
      const shifts = year.shiftIds[day];
      const member = shifts[sale.member] !== null ? sale.member : shifts.findIndex((id) => id !== null);
      const { cashierId, deviceId } = year.crew[member];
      ctx.clockMs.ms = at;
      ctx.deviceId = deviceId;
      const id = ctx.ids.newId();
      const number = allocateDocumentNumber('return', documentYear(at), 'RET');
      const refundAccountId = sale.accountId;
      const restock = random.chance(RESTOCKED);
      const { line } = sale;
      const reference = { batchId: line.batchId, productId: line.productId, refType: 'sale_return', refId: id } as const;
      await writer.add(
        ...number.steps,
        queryStep(
          ctx.db.insert(saleReturns).values({
            id,
            storeId: ctx.storeId,
            returnNo: number.numberSql,
            saleId: sale.saleId,
            customerId: sale.customerId,
            refundAccountId,
            amount: line.amount,
            reason: restock ? 'Not needed' : 'Damaged pack',
            userId: cashierId,
            approvedBy: made.ownerId,
            shiftId: shifts[member],
            deviceId,
            createdAt: at,
            updatedAt: at,
          }),
        ),
        queryStep(
          ctx.db.insert(saleReturnLines).values({
            id: ctx.ids.newId(),
            storeId: ctx.storeId,
            saleReturnId: id,
            saleLineId: line.id,
            batchId: line.batchId,
            qtyBase: line.qtyBase,
            amount: line.amount,
            restock,
            createdAt: at,
            updatedAt: at,
          }),
        ),
        movementStep(ctx, { id: ctx.ids.newId(), ...reference, qtyBase: line.qtyBase, type: 'sale_return', userId: cashierId }),
        ...(restock ? [] : [movementStep(ctx, { id: ctx.ids.newId(), ...reference, qtyBase: -line.qtyBase, type: 'damage', userId: made.ownerId, reason: 'Damaged pack' })]),
        ...(refundAccountId === null && sale.customerId !== null
          ? [
              queryStep(
                ctx.db.insert(customerLedger).values({
                  id: ctx.ids.newId(),
                  storeId: ctx.storeId,
                  customerId: sale.customerId,
                  amount: -line.amount,
                  type: 'return_credit',
                  refType: 'sale_return',
                  refId: id,
                  userId: cashierId,
                  createdAt: at,
                }),
              ),
            ]
          : []),
        auditStep(ctx, {
          userId: cashierId,
          approvedBy: made.ownerId,
          action: 'sales.returned',
          entity: 'sale_returns',
          entityId: id,
          details: { saleId: sale.saleId, invoiceNo: sale.invoiceNo, amount: line.amount, refundAccountId },
        }),
      );
      addFlow(year, refundAccountId, at, -line.amount);
    }
    ctx.deviceId = year.mainDeviceId;
  },
};
