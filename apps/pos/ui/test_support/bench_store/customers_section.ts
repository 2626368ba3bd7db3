// The bench store's credit customers and their ledger, shaped as the customer screens and the
// till write them: customers added through the year, a quarter with an opening balance, then
// credit sales and payments (each payment with its payment row) spread over the rest of the
// year, the regulars far more often than the others. A few customers are switched off, some end
// in credit. The sales behind the credit entries are not made: nothing that reads customers or
// their balances follows an entry's reference.
import { queryStep } from '../../data';
import { customerLedger, customerPayments, customers } from '../../data/schema';
import { DAY_MS } from '../../stock';
import type { BenchSection } from './generation_types';
import { weightedPicker } from './seeded_random';
import { addFlow, cashAccount } from './year_setup_section';

const FIRST = ['Ahmed', 'Ayesha', 'Bilal', 'Fatima', 'Hamza', 'Hina', 'Imran', 'Kiran', 'Mariam', 'Nadeem',
  'Omar', 'Rabia', 'Saad', 'Sana', 'Tariq', 'Usman', 'Yasir', 'Zainab'];
const LAST = ['Akhtar', 'Baig', 'Chaudhry', 'Farooq', 'Hussain', 'Iqbal', 'Javed', 'Khan', 'Malik', 'Mirza',
  'Qureshi', 'Rana', 'Shah', 'Siddiqui', 'Butt', 'Abbasi'];

/** Customers whose first ledger entry is what they owed before the app. */
const OPENING_SHARE = 0.25;
/** Of the later entries, the share that are payments (the rest credit sales). */
const PAYMENT_SHARE = 0.38;

export const customersSection: BenchSection = {
  name: 'credit customers and their ledger',
  async make({ ctx, random, options, start, writer, made }) {
    const sizes = options.sizes.customers;
    if (sizes === undefined) return;
    const cash = await cashAccount({ ctx });
    const end = options.now - DAY_MS;

    // Added over the first three quarters of the year, in order.
    const addedAt = new Float64Array(sizes.customers);
    for (let i = 0; i < addedAt.length; i += 1) addedAt[i] = start + random.next() * 0.75 * (end - start);
    addedAt.sort();
    const ids: string[] = [];
    const weights = new Float64Array(sizes.customers);
    let openings = 0;
    for (let i = 0; i < sizes.customers; i += 1) {
      const at = Math.floor(addedAt[i]);
      ctx.clockMs.ms = at;
      const id = ctx.ids.newId();
      ids.push(id);
      made.customers.push({ id, addedAt: at });
      weights[i] = 0.2 + 20 * random.next() ** 4;
      await writer.add(
        queryStep(
          ctx.db.insert(customers).values({
            id,
            storeId: ctx.storeId,
            // Unique among the live customers, as the customer form requires.
            name: `${random.pick(FIRST)} ${random.pick(LAST)} ${i + 1}`,
            phone: random.chance(0.7) ? `0300${String(i).padStart(7, '0')}` : '',
            creditLimit: random.chance(0.3) ? random.int(5, 100) * 100_000 : 0,
            notes: random.chance(0.1) ? 'Pays at the start of the month' : '',
            isActive: !random.chance(0.05),
            createdAt: at,
            updatedAt: at,
          }),
          1,
        ),
      );
      if (openings < sizes.ledger && random.chance(OPENING_SHARE)) {
        openings += 1;
        await writer.add(
          queryStep(
            ctx.db.insert(customerLedger).values({
              id: ctx.ids.newId(),
              storeId: ctx.storeId,
              customerId: id,
              amount: random.int(5, 300) * 10_000,
              type: 'adjustment',
              refType: 'opening_balance',
              refId: null,
              userId: made.ownerId,
              createdAt: at,
            }),
          ),
        );
      }
    }

    // The rest of the ledger: each entry after its customer was added, written in time order.
    const pickCustomer = weightedPicker(weights);
    const count = sizes.ledger - openings;
    const who = new Uint32Array(count);
    const when = new Float64Array(count);
    for (let i = 0; i < count; i += 1) {
      who[i] = pickCustomer(random);
      when[i] = addedAt[who[i]] + random.next() * (end - addedAt[who[i]]);
    }
    const order = Array.from({ length: count }, (_, i) => i).sort((a, b) => when[a] - when[b]);
    for (const i of order) {
      const at = Math.floor(when[i]);
      ctx.clockMs.ms = at;
      const customerId = ids[who[i]];
      const userId = random.pick(made.cashierIds);
      if (random.chance(PAYMENT_SHARE)) {
        const paymentId = ctx.ids.newId();
        const amount = random.int(1, 30) * 10_000;
        if (made.year !== undefined) addFlow(made.year, cash, at, amount);
        await writer.add(
          queryStep(
            ctx.db.insert(customerPayments).values({
              id: paymentId,
              storeId: ctx.storeId,
              customerId,
              paymentAccountId: cash,
              amount,
              referenceNo: '',
              shiftId: null,
              userId,
              deviceId: null,
              createdAt: at,
              updatedAt: at,
            }),
          ),
          queryStep(
            ctx.db.insert(customerLedger).values({
              id: ctx.ids.newId(),
              storeId: ctx.storeId,
              customerId,
              amount: -amount,
              type: 'payment',
              refType: 'customer_payment',
              refId: paymentId,
              userId,
              createdAt: at,
            }),
          ),
        );
      } else {
        await writer.add(
          queryStep(
            ctx.db.insert(customerLedger).values({
              id: ctx.ids.newId(),
              storeId: ctx.storeId,
              customerId,
              amount: random.int(1, 50) * 10_000,
              type: 'sale_credit',
              refType: 'sale',
              refId: ctx.ids.newId(),
              userId,
              createdAt: at,
            }),
          ),
        );
      }
    }
  },
};
