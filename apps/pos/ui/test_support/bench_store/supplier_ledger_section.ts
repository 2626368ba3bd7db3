// The bench store's supplier accounts, shaped as the purchases screen and its dialogs write
// them: more distributors added through the first half of the year beside the stock sections'
// ones, a third with an opening balance, then bills posted, payments (each with its payment
// row), returns and the odd refund spread over the year, the main distributors far more often
// than the others, so some accounts run into credit. The bills and returns behind the entries
// are not made: nothing that reads supplier balances follows an entry's reference.
import { queryStep } from '../../data';
import { supplierLedger, supplierPayments, suppliers } from '../../data/schema';
import { DAY_MS } from '../../stock';
import type { BenchSection } from './generation_types';
import { weightedPicker } from './seeded_random';
import { cashAccount } from './year_setup_section';

const OPENING_SHARE = 0.33;

/** What the later entries are, by share: the rest are bills. */
const PAYMENT_SHARE = 0.42;
const RETURN_SHARE = 0.06;
const REFUND_SHARE = 0.01;

export const supplierLedgerSection: BenchSection = {
  name: 'supplier accounts and their ledger',
  async make({ ctx, random, options, start, writer, made }) {
    const sizes = options.sizes.suppliers;
    if (sizes === undefined) return;
    const cash = await cashAccount({ ctx });
    const end = options.now - DAY_MS;

    // Every supplier's first day: the stock sections' from the start, the rest added later.
    const firstDay = made.supplierIds.map(() => start);
    for (let i = made.supplierIds.length; i < sizes.suppliers; i += 1) {
      const at = Math.floor(start + random.next() * 0.5 * (end - start));
      ctx.clockMs.ms = at;
      const id = ctx.ids.newId();
      made.supplierIds.push(id);
      firstDay.push(at);
      await writer.add(
        queryStep(
          ctx.db.insert(suppliers).values({
            id,
            storeId: ctx.storeId,
            // Numbered on from the stock sections' distributors, so every live name is unique.
            name: `Distributor ${i + 1}`,
            phone: random.chance(0.8) ? `0321${String(i).padStart(7, '0')}` : '',
            createdAt: at,
            updatedAt: at,
          }),
          1,
        ),
      );
    }

    const entry = (supplierId: string, at: number, amount: number, type: 'purchase' | 'purchase_return' | 'payment' | 'adjustment', refType: string, refId: string | null) =>
      queryStep(ctx.db.insert(supplierLedger).values({ id: ctx.ids.newId(), storeId: ctx.storeId, supplierId, amount, type, refType, refId, createdAt: at }));

    let written = 0;
    for (let i = 0; i < made.supplierIds.length && written < sizes.ledger; i += 1) {
      if (!random.chance(OPENING_SHARE)) continue;
      ctx.clockMs.ms = firstDay[i];
      await writer.add(entry(made.supplierIds[i], firstDay[i], random.int(1, 500) * 100_000, 'adjustment', 'opening_balance', null));
      written += 1;
    }

    const pickSupplier = weightedPicker(made.supplierIds.map(() => 0.1 + 30 * random.next() ** 6));
    const count = sizes.ledger - written;
    const who = new Uint32Array(count);
    const when = new Float64Array(count);
    for (let i = 0; i < count; i += 1) {
      who[i] = pickSupplier(random);
      when[i] = firstDay[who[i]] + random.next() * (end - firstDay[who[i]]);
    }
    const order = Array.from({ length: count }, (_, i) => i).sort((a, b) => when[a] - when[b]);
    for (const i of order) {
      const at = Math.floor(when[i]);
      ctx.clockMs.ms = at;
      const supplierId = made.supplierIds[who[i]];
      const draw = random.next();
      if (draw < PAYMENT_SHARE + REFUND_SHARE) {
        const paying = draw < PAYMENT_SHARE;
        const paymentId = ctx.ids.newId();
        const amount = random.int(1, 200) * 100_000;
        await writer.add(
          queryStep(
            ctx.db.insert(supplierPayments).values({
              id: paymentId,
              storeId: ctx.storeId,
              supplierId,
              paymentAccountId: cash,
              amount: paying ? amount : -amount,
              referenceNo: '',
              createdAt: at,
              updatedAt: at,
            }),
          ),
          entry(supplierId, at, paying ? -amount : amount, 'payment', paying ? 'supplier_payment' : 'supplier_refund', paymentId),
        );
      } else if (draw < PAYMENT_SHARE + REFUND_SHARE + RETURN_SHARE) {
        await writer.add(entry(supplierId, at, -random.int(1, 300) * 1_000, 'purchase_return', 'purchase_return', ctx.ids.newId()));
      } else {
        await writer.add(entry(supplierId, at, random.int(10, 4_000) * 5_000, 'purchase', 'purchase', ctx.ids.newId()));
      }
    }
  },
};
