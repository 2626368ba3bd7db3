// The cart autosave on the bench store: a fifty-line cart's payload kept through db_batch over
// the serve host, as the sell screen does 400 ms after each change, against the replay of the
// same upsert.
import { describe } from 'vitest';

import type { DomainContext } from '../../data';
import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { autosaveCart } from './autosave_cart';

const CART_LINES = 50;

const store = await openBenchStore();
const { till } = store.facts;

// What the sell screen keeps of a cart: each line as shown, with what the sale needs.
const payload = {
  lines: Array.from({ length: CART_LINES }, (_, i) => {
    const { productId, unitId } = till.products[i % till.products.length];
    return { key: `line-${i}`, productId, unitId, name: `Till item ${(i % till.products.length) + 1} 500mg`, unitName: 'Strip', qty: 1 + (i % 3), packPrice: 35_000 + i * 100 };
  }),
  customerId: null,
  discount: { kind: 'none' },
  note: '',
};
console.log(`autosaveCart: a ${CART_LINES}-line payload of ${JSON.stringify(payload).length} characters`);

// On a registered PC: one upsert of its live row, made before the recording so that every
// timed and replayed run updates it.
const onPc = (ctx: DomainContext): DomainContext => ({ ...ctx, deviceId: 'bench-main-pc' });
await autosaveCart(onPc(store.context()), till.cashier, payload);

const cases: PageCase[] = [
  {
    name: `autosaveCart(${CART_LINES})`,
    run: (ctx) => autosaveCart(onPc(ctx), till.cashier, payload),
    writes: { recordedRuns: 30 },
    targets: { channelRatio: 1.5 },
  },
];
await recordCases(store, 'autosave_cart', cases);

describe('the cart autosave through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
