// One poll of the live sales screen on the bench store: fifty bills of ten lines made today,
// behind a year of earlier sales, read through db_query over the serve host against the replay
// of the statements it sent. Printed first: the queries one poll sends, for one bill and for
// fifty, and the plan of each of them.
import { describe } from 'vitest';

import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { testClock, testContext } from '../../test_support/frame_host';
import { completeSale, quoteCart, type SaleInput } from '../index';
import { LIVE_SALES_LIMIT, listLiveSales } from './list_live_sales';
import { localDay } from './live_day';

const BILL_LINES = 10;

const store = await openBenchStore();
const { till } = store.facts;
const now = store.options.now;
const setup = store.context();
// The owner may always watch, without the read of the viewers list a cashier costs.
const owner = { id: 'bench-owner', role: 'owner' as const };
const today = localDay(now);

const { rows: cashRows } = await setup.driver.query(
  "SELECT id FROM payment_accounts WHERE store_id = ? AND type = 'cash' AND deleted_at IS NULL ORDER BY id LIMIT 1",
  [store.storeId],
  'all',
);
const cash = String((cashRows as [string][])[0][0]);
// Today's bills, made at the store's now as every benchmark's writes are (an earlier time would
// be behind the store's last use on a kept store): a strip of ten till products each.
for (let i = 0; i < LIVE_SALES_LIMIT; i += 1) {
  const products = Array.from({ length: BILL_LINES }, (_, n) => till.products[(i + n) % till.products.length]);
  const cart: SaleInput['cart'] = { lines: products.map((p) => ({ ...p, qty: 1 })) };
  const { total } = await quoteCart(setup, cart);
  await completeSale(setup, till.cashier, { cart, payments: [{ accountId: cash, amount: total, received: null }] }, null);
}

async function queriesOf(limit: number) {
  const ctx = testContext(store.storeId, { wrap: {}, clock: testClock(now) });
  const bills = await listLiveSales(ctx, owner, { ...today, limit });
  return { bills: bills.length, calls: ctx.driver.calls };
}
const one = await queriesOf(1);
const fifty = await queriesOf(LIVE_SALES_LIMIT);
console.log(`listLiveSales: ${one.calls.length} queries for ${one.bills} bill, ${fifty.calls.length} for ${fifty.bills} bills`);
for (const [i, call] of fifty.calls.entries()) {
  if (call.kind !== 'query') continue;
  const { rows } = await setup.driver.query(`EXPLAIN QUERY PLAN ${call.sql}`, call.params, 'all');
  const plan = (rows as unknown[][]).map((row) => String(row[3]));
  console.log(`listLiveSales: plan of query ${i + 1}\n  ${plan.join('\n  ')}`);
  if (i === 0) console.log(`listLiveSales: the bills read uses sales_store_created_idx: ${plan.some((line) => line.includes('sales_store_created_idx')) ? 'yes' : 'NO'}`);
}

const cases: PageCase[] = [
  { name: `listLiveSales(${LIVE_SALES_LIMIT}x${BILL_LINES})`, run: (ctx) => listLiveSales(ctx, owner, today), targets: { channelRatio: 1.5 } },
];
await recordCases(store, 'list_live_sales', cases);

describe('a poll of the live sales screen through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
