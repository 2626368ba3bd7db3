// The back office's year: payments to suppliers (mostly from the bank, some in cash, a few
// negative where a supplier paid money back), each with its ledger entry; and expenses as the
// expenses screen records them, on their day or a few days later, a few cancelled afterwards.
// All in shop hours, by the owner at the main PC, with an audit row each.
import { eq } from 'drizzle-orm';

import { auditStep, queryStep } from '../../data';
import { expenses, supplierLedger, supplierPayments } from '../../data/schema';
import type { BenchSection, Generation, YearShop } from './generation_types';
import { inShopHours, OPENS_MS } from './year_calendar';
import { addFlow } from './year_setup_section';

const NOON_MS = 12 * 3_600_000;

/** `count` times in the shop hours of random days, in order. */
function timesInYear(g: Generation, year: YearShop, count: number): Float64Array {
  const times = new Float64Array(count);
  for (let i = 0; i < count; i += 1) times[i] = inShopHours(year.days[g.random.int(0, year.days.length - 1)], g.random.next());
  return times.sort();
}

export const supplierPaymentsSection: BenchSection = {
  name: 'supplier payments',
  async make(g) {
    const year = g.made.year;
    const count = g.options.sizes.documents?.supplierPayments ?? 0;
    if (year === undefined || count === 0) return;
    const { ctx, random, writer, made } = g;
    ctx.deviceId = year.mainDeviceId;
    for (const at of timesInYear(g, year, count)) {
      ctx.clockMs.ms = at;
      const id = ctx.ids.newId();
      const supplierId = random.pick(made.supplierIds);
      const roll = random.next();
      const accountId = roll < 0.65 ? year.accounts.bank : roll < 0.95 ? year.accounts.cash : year.accounts.walletWithReference;
      const refund = random.chance(0.04);
      const amount = (refund ? -random.int(5, 200) : random.int(20, 5_000)) * 1_000;
      const referenceNo = accountId === year.accounts.cash ? '' : `CHQ${random.int(100_000, 999_999)}`;
      await writer.add(
        queryStep(ctx.db.insert(supplierPayments).values({ id, storeId: ctx.storeId, supplierId, paymentAccountId: accountId, amount, referenceNo, createdAt: at, updatedAt: at })),
        queryStep(
          ctx.db.insert(supplierLedger).values({
            id: ctx.ids.newId(),
            storeId: ctx.storeId,
            supplierId,
            amount: -amount,
            type: 'payment',
            refType: refund ? 'supplier_refund' : 'supplier_payment',
            refId: id,
            createdAt: at,
          }),
        ),
        auditStep(ctx, {
          userId: made.ownerId,
          action: refund ? 'purchasing.refund_received' : 'purchasing.payment_recorded',
          entity: 'supplier_payments',
          entityId: id,
          details: { supplierId, amount: Math.abs(amount), paymentAccountId: accountId },
        }),
      );
      addFlow(year, accountId, at, -amount);
    }
  },
};

/** Rupee ranges by category, in the categories' order; the others share the last. */
const EXPENSE_RUPEES: readonly (readonly [number, number])[] = [
  [40_000, 90_000], [15_000, 60_000], [8_000, 40_000], [1_000, 6_000], [500, 3_000], [2_000, 6_000],
  [500, 20_000], [200, 5_000], [50, 800], [200, 2_000], [1_000, 25_000], [100, 5_000],
];

export const expensesSection: BenchSection = {
  name: 'expenses',
  async make(g) {
    const year = g.made.year;
    const count = g.options.sizes.documents?.expenses ?? 0;
    if (year === undefined || count === 0) return;
    const { ctx, random, writer, made } = g;
    ctx.deviceId = year.mainDeviceId;
    const lastDay = year.days.length - 1;
    for (const at of timesInYear(g, year, count)) {
      ctx.clockMs.ms = at;
      // Mostly recorded on the day, else up to three days after it.
      const day = Math.max(0, Math.round((at - OPENS_MS - year.days[0]) / 86_400_000) - (random.chance(0.8) ? 0 : random.int(1, 3)));
      const expenseDate = year.days[Math.min(day, lastDay)] + NOON_MS;
      const c = random.int(0, year.categories.length - 1);
      const category = year.categories[c];
      const [low, high] = EXPENSE_RUPEES[Math.min(c, EXPENSE_RUPEES.length - 1)];
      const amount = random.int(low, high) * 100;
      const roll = random.next();
      const accountId = roll < 0.7 ? year.accounts.cash : roll < 0.9 ? year.accounts.bank : year.accounts.walletWithReference;
      const referenceNo = accountId === year.accounts.walletWithReference ? String(random.int(10_000_000, 99_999_999)) : '';
      const id = ctx.ids.newId();
      await writer.add(
        queryStep(
          ctx.db.insert(expenses).values({
            id,
            storeId: ctx.storeId,
            expenseDate,
            categoryId: category.id,
            categoryName: category.name,
            amount,
            paymentAccountId: accountId,
            referenceNo,
            note: random.chance(0.3) ? `${category.name} for the shop` : '',
            shiftId: null,
            deviceId: year.mainDeviceId,
            userId: made.ownerId,
            createdAt: at,
            updatedAt: at,
          }),
        ),
        auditStep(ctx, {
          userId: made.ownerId,
          action: 'expenses.recorded',
          entity: 'expenses',
          entityId: id,
          details: { amount, categoryName: category.name, accountId, shiftId: null },
        }),
      );
      addFlow(year, accountId, at, -amount);
      if (random.chance(0.03)) {
        // Cancelled within the hour; the cash book then leaves it out altogether.
        const cancelledAt = at + random.int(1, 59) * 60_000;
        const reason = 'Entered twice';
        ctx.clockMs.ms = cancelledAt;
        await writer.add(
          queryStep(
            ctx.db.update(expenses).set({ cancelledAt, cancelledBy: made.ownerId, cancelReason: reason, updatedAt: cancelledAt }).where(eq(expenses.id, id)),
          ),
          auditStep(ctx, { userId: made.ownerId, action: 'expenses.cancelled', entity: 'expenses', entityId: id, details: { reason, amount } }),
        );
        addFlow(year, accountId, at, amount);
      }
    }
  },
};
