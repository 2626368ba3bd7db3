// The bench store's earlier sales: bills spread over its year, shaped as completeSale writes
// them (the invoice number taken from its sequence in the same plan, the sale row, one line per
// cart line from one of the product's batches, the cash payment), so that reads of today's
// bills sit behind a large sales table. None falls on the day of the store's now. Stock is the
// movements section's: these rows move none.
import { auditStep, queryStep } from '../../data';
import { customerLedger } from '../../data/schema';
import { documentYear, formatDocumentNumber } from '../../sell';
import { DAY_MS } from '../../stock';
import { saleSteps, type SaleLineSeed, type SalePaymentSeed } from '../sale_fixtures';
import type { BenchSection, Generation, YearShop } from './generation_types';
import { weightedPicker, type SeededRandom } from './seeded_random';
import { inShopHours } from './year_calendar';
import { addFlow, cashAccount } from './year_setup_section';

export const salesSection: BenchSection = {
  name: 'earlier sales',
  async make(g) {
    const { ctx, random, options, start, writer, made } = g;
    const count = options.sizes.sales ?? 0;
    if (count === 0) return;
    if (made.year !== undefined) {
      await yearOfSales(g, made.year, count);
      return;
    }
    const cash = await cashAccount({ ctx });
    const times = new Float64Array(count);
    for (let i = 0; i < count; i += 1) times[i] = start + DAY_MS + random.next() * (options.now - start - 2 * DAY_MS);
    times.sort();
    const pickProduct = weightedPicker(made.products.map((p) => p.weight));

    for (const at of times) {
      ctx.clockMs.ms = Math.floor(at);
      const lines: SaleLineSeed[] = [];
      for (let group = random.int(1, 5), lineGroup = 0; lineGroup < group; lineGroup += 1) {
        lines.push(drawSaleLine(g, pickProduct, lineGroup));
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

const CREDIT_SHARE = 0.05;
const SPLIT_SHARE = 0.1;

async function yearOfSales(g: Generation, year: YearShop, count: number): Promise<void> {
  const { ctx, random, writer, made, options } = g;
  const { accounts } = year;
  // Exactly the returns asked for, each of a different bill.
  const returned = new Uint8Array(count);
  const order = Int32Array.from({ length: count }, (_, i) => i);
  for (let n = 0; n < Math.min(count, options.sizes.documents?.saleReturns ?? 0); n += 1) {
    const j = random.int(n, count - 1);
    [order[n], order[j]] = [order[j], order[n]];
    returned[order[n]] = 1;
  }
  const times = new Float64Array(count);
  const days = new Uint16Array(count);
  for (let i = 0; i < count; i += 1) {
    const day = random.int(0, year.days.length - 1);
    times[i] = inShopHours(year.days[day], random.next());
  }
  times.sort();
  for (let i = 0, day = 0; i < count; i += 1) {
    while (day + 1 < year.days.length && times[i] >= year.days[day + 1]) day += 1;
    days[i] = day;
  }
  const pickProduct = weightedPicker(made.products.map((p) => p.weight));
  const numbers = new Map<number, number>();

  for (let i = 0; i < count; i += 1) {
    const at = times[i];
    ctx.clockMs.ms = at;
    const shifts = year.shiftIds[days[i]];
    const working = shifts.flatMap((id, member) => (id === null ? [] : [member]));
    const member = random.pick(working);
    const { cashierId, deviceId } = year.crew[member];
    ctx.deviceId = deviceId;
    const lines: (SaleLineSeed & { id: string })[] = [];
    for (let group = random.int(1, 7), lineGroup = 0; lineGroup < group; lineGroup += 1) {
      // Drawn first, then its id, in the order the kept stores were made with.
      const line = drawSaleLine(g, pickProduct, lineGroup);
      lines.push({ id: ctx.ids.newId(), ...line });
    }
    const total = lines.reduce((sum, line) => sum + line.amount, 0);
    const customers = customersBy(made.customers, at);
    const credit = customers > 0 && random.chance(CREDIT_SHARE);
    const customerId = credit ? made.customers[random.int(0, customers - 1)].id : null;
    const payments = salePayments(random, accounts, total, credit);
    const id = ctx.ids.newId();
    const docYear = documentYear(at);
    const number = (numbers.get(docYear) ?? 0) + 1;
    numbers.set(docYear, number);
    const invoiceNo = formatDocumentNumber('INV', docYear, number);
    const { steps } = saleSteps(ctx, { id, cashierId, lines, payments, customerId, shiftId: shifts[member], deviceId });
    const creditPart = payments.find((p) => p.accountId === null)?.amount ?? 0;
    await writer.add(
      ...steps,
      ...(customerId === null
        ? []
        : [
            queryStep(
              ctx.db.insert(customerLedger).values({
                id: ctx.ids.newId(),
                storeId: ctx.storeId,
                customerId,
                amount: creditPart,
                type: 'sale_credit',
                refType: 'sale',
                refId: id,
                userId: cashierId,
                createdAt: at,
              }),
            ),
          ]),
      auditStep(ctx, {
        userId: cashierId,
        action: 'sales.completed',
        entity: 'sales',
        entityId: id,
        details: { total, discount: 0, lines: lines.length, credit: creditPart, invoiceNo },
      }),
    );
    for (const p of payments) addFlow(year, p.accountId, at, p.amount);
    if (returned[i] === 1) {
      const line = random.pick(lines);
      year.returnable.push({
        saleId: id,
        invoiceNo,
        at,
        member,
        customerId,
        accountId: payments[0].accountId,
        line: { id: line.id, batchId: line.batchId, productId: line.productId, qtyBase: line.qtyBase, amount: line.amount },
      });
    }
  }
  ctx.deviceId = year.mainDeviceId;
}

/** How many customers were added by `at` (they are in the order they were added). */
function customersBy(customers: readonly { addedAt: number }[], at: number): number {
  let lo = 0;
  let hi = customers.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (customers[mid].addedAt <= at) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function salePayments(random: Generation['random'], accounts: YearShop['accounts'], total: number, credit: boolean): (SalePaymentSeed & { accountId: string | null })[] {
  if (credit) {
    // Something paid in cash now and then, the rest on account.
    const paid = random.chance(0.3) ? Math.floor((total * random.next()) / 10_000) * 100 : 0;
    return paid > 0 && paid < total
      ? [{ accountId: accounts.cash, amount: paid }, { accountId: null, amount: total - paid }]
      : [{ accountId: null, amount: total }];
  }
  if (total >= 200 && random.chance(SPLIT_SHARE)) {
    const cash = Math.max(100, Math.floor((total * random.next()) / 100) * 100);
    if (cash < total) return [{ accountId: accounts.cash, amount: cash }, { accountId: accounts.wallet, amount: total - cash }];
  }
  const roll = random.next();
  if (roll < 0.65) {
    // Cash handed over is often a round note above the bill.
    const received = random.chance(0.5) ? Math.ceil(total / 50_000) * 50_000 : total;
    return [{ accountId: accounts.cash, amount: total, received, change: received - total }];
  }
  if (roll < 0.77) return [{ accountId: accounts.wallet, amount: total }];
  if (roll < 0.85) return [{ accountId: accounts.walletWithReference, amount: total, referenceNo: String(random.int(10_000_000, 99_999_999)) }];
  if (roll < 0.95) return [{ accountId: accounts.card, amount: total }];
  return [{ accountId: accounts.bank, amount: total, referenceNo: `IBFT${random.int(100_000, 999_999)}` }];
}

/** A sale line: a product by its weight, 1–3 of its packs at a drawn price, from its first batch. */
function drawSaleLine({ random, made }: Generation, pickProduct: (random: SeededRandom) => number, lineGroup: number): SaleLineSeed {
  const product = made.products[pickProduct(random)];
  const qty = random.int(1, 3);
  const packPrice = random.int(30, 900) * 100;
  return {
    lineGroup,
    productId: product.id,
    batchId: made.batches[product.batches[0]].id,
    unitId: product.packUnitId,
    qty,
    qtyBase: qty * product.packFactor,
    packPrice,
    amount: qty * packPrice,
    unitCostBase: 600_000,
  };
}
