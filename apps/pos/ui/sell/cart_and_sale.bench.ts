// Pricing a cart and saving a sale on a large store (the bench store), through db_query and
// db_batch over the serve host, against the replay of what they sent. Pricing alone is the
// quote less its four reads timed by themselves; the sale's plan alone is timed apart from the
// checks that precede it.
import { describe } from 'vitest';

import { runPlan, type DomainContext, type PlanStep } from '../data';
import { openBenchStore } from '../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../test_support/bench_store/page_bench';
import { testClock, testContext } from '../test_support/frame_host';
import { completeSale, quoteCart, type SaleInput } from './index';
import { readQuoteFacts } from './quote_reads';

const store = await openBenchStore();
const { till } = store.facts;
const setup = store.context();

/** The first `count` active products of the store sold by their base unit, one to three of each. */
async function cartOf(count: number): Promise<SaleInput['cart']> {
  const { rows } = await setup.driver.query(
    `SELECT p.id, u.id FROM products p
       JOIN product_units u ON u.product_id = p.id AND u.factor = 1 AND u.can_sell = 1 AND u.deleted_at IS NULL
      WHERE p.store_id = ? AND p.is_active = 1 AND p.deleted_at IS NULL
      ORDER BY p.id LIMIT ?`,
    [store.storeId, count],
    'all',
  );
  const lines = (rows as [string, string][]).map(([productId, unitId], i) => ({ productId, unitId, qty: 1 + (i % 3) }));
  if (lines.length < count) throw new Error(`the bench store has ${lines.length} products to sell, not ${count}`);
  return { lines };
}

const quoteCases = await Promise.all(
  [
    { lines: 1, targets: {} },
    { lines: 50, targets: { p95Ms: 20, inMemory: { reads: 'quote reads(50)', ratio: 1.5 } } },
    { lines: 300, targets: { p95Ms: 80 } },
  ].map(async ({ lines, targets }): Promise<PageCase[]> => {
    const cart = await cartOf(lines);
    const productIds = [...new Set(cart.lines.map((l) => l.productId))];
    return [
      { name: `quoteCart(${lines})`, run: (ctx) => quoteCart(ctx, cart), targets },
      // The same four reads without the pricing: what the quote's in-memory work is set against.
      { name: `quote reads(${lines})`, run: (ctx) => readQuoteFacts(ctx, productIds, ctx.clock.now(), cart.lines), targets: {} },
    ];
  }),
);

// A strip of each till product, paid in cash to the rupee; the till's stock outlasts every run.
const saleCart: SaleInput['cart'] = { lines: till.products.map((p) => ({ ...p, qty: 1 })) };
const { total } = await quoteCart(setup, saleCart);
const { rows: cashRows } = await setup.driver.query(
  "SELECT id FROM payment_accounts WHERE store_id = ? AND type = 'cash' AND deleted_at IS NULL ORDER BY id LIMIT 1",
  [store.storeId],
  'all',
);
const sale: SaleInput = { cart: saleCart, payments: [{ accountId: String((cashRows as [string][])[0][0]), amount: total, received: null }] };
const sell = (ctx: DomainContext) => completeSale(ctx, till.cashier, sale, null);

const KEPT = new Error('plan kept');
/** The plan a sale of the cart would send now, every check made, nothing written. */
async function salePlanNow(): Promise<PlanStep[]> {
  const ctx = testContext(store.storeId, { wrap: { inject: [{ batch: 1, when: 'before', fail: KEPT }] }, clock: testClock(store.options.now) });
  await sell(ctx).catch((failure: unknown) => {
    if (failure !== KEPT) throw failure;
  });
  const call = ctx.driver.calls.find((c) => c.kind === 'batch');
  if (call?.kind !== 'batch') throw new Error('the sale sent no plan');
  return call.steps;
}

// The plan's recorded runs also feed the sale commit bench (sale_commit_bench): its p50 beside
// the fsync floor and the plan on a plaintext copy, the pages each commit writes, and the
// bridge's instructions over raw for the same plans.
const saleCases: PageCase[] = [
  { name: 'completeSale(20)', run: sell, writes: { recordedRuns: 30 }, targets: { p95Ms: 40 } },
  {
    name: 'sale plan(20) db_batch',
    prepare: async () => {
      const steps = await salePlanNow();
      return (ctx) => runPlan(ctx.driver, steps);
    },
    writes: { recordedRuns: 30 },
    targets: { channelRatio: 1.3 },
  },
];

// The day's first sale leaves rows that every later one finds (the clock mark, the year's
// invoice sequence); made before the recording, the replay then reads what the page read.
await sell(setup);

const cases = [...quoteCases.flat(), ...saleCases];
await recordCases(store, 'cart_and_sale', cases);

describe('cart pricing and sale saving through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
