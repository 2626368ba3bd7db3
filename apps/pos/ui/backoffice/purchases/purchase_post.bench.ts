// Posting a purchase bill on the bench store (20,000 products with their batches), through
// db_query and db_batch over the serve host, against its plan's db_batch alone replayed raw.
// Half of each bill's lines top up a batch the store has, half open a new one. Printed first:
// the reads a posting sends for 50 lines and for 200, which must not grow with the lines.
import { describe } from 'vitest';

import { queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { purchaseLines, purchases } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { testClock, testContext } from '../../test_support/frame_host';
import { postPurchase } from './purchase_post';
import { purchaseLineTotal } from './purchase_line_total';
import { recomputePurchaseTotals } from './purchase_totals';

const SIZES = [50, 200] as const;
const RECORDED_RUNS = 30;

const store = await openBenchStore();
const now = store.options.now;
const setup = store.context();

const firstRow = async (sql: string, params: (string | number)[] = []) =>
  ((await setup.driver.query(sql, params, 'get')).rows ?? []) as unknown[];
const [ownerId, ownerName] = await firstRow("SELECT id, name FROM users WHERE store_id = ? AND username = 'owner'", [store.storeId]);
const owner: SessionUser = {
  id: String(ownerId),
  name: String(ownerName),
  username: 'owner',
  role: 'owner',
  maxDiscountBps: 10_000,
  canTransfers: true,
  autoLockMinutes: null,
  theme: null,
};
const [supplierId] = await firstRow('SELECT id FROM suppliers WHERE store_id = ? AND deleted_at IS NULL ORDER BY name, id LIMIT 1', [store.storeId]);

interface StockedBatch {
  productId: string;
  unitId: string;
  batchNo: string;
  expiry: number;
  mrp: number;
  tradePrice: number;
}

// One live batch each of the first products that have one, bought in its pack unit.
const { rows } = await setup.driver.query(
  `SELECT b.product_id, b.pack_unit_id, b.batch_no, b.expiry, b.mrp_per_pack, b.trade_price_per_pack
     FROM batches b JOIN product_units u ON u.id = b.pack_unit_id AND u.deleted_at IS NULL AND u.can_buy = 1
    WHERE b.store_id = ? AND b.deleted_at IS NULL
      AND b.id = (SELECT min(id) FROM batches o WHERE o.product_id = b.product_id AND o.deleted_at IS NULL)
    ORDER BY b.product_id LIMIT ?`,
  [store.storeId, Math.max(...SIZES)],
  'all',
);
const stocked: StockedBatch[] = (rows as [string, string, string, number, number, number][]).map(
  ([productId, unitId, batchNo, expiry, mrp, tradePrice]) => ({ productId, unitId, batchNo, expiry, mrp, tradePrice }),
);
if (stocked.length < Math.max(...SIZES)) throw new Error(`the bench store has ${stocked.length} products with a batch, not ${Math.max(...SIZES)}`);

let bills = 0;
/** A new draft of `size` lines, written in one plan as the line form would have left it; answers its id. */
async function draftOf(ctx: DomainContext, size: number): Promise<string> {
  const id = ctx.ids.newId();
  const bill = (bills += 1);
  const steps: PlanStep[] = [
    queryStep(
      ctx.db.insert(purchases).values({
        id,
        storeId: ctx.storeId,
        supplierId: String(supplierId),
        supplierInvoiceNo: `BENCH-${bill}`,
        invoiceDate: now,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  ];
  for (const [i, batch] of stocked.slice(0, size).entries()) {
    const reuse = i % 2 === 0;
    const line = { qty: 1 + (i % 5), bonusQty: i % 7 === 0 ? 1 : 0, tradePrice: batch.tradePrice, discountBps: (i % 4) * 250, tax: i % 3 === 0 ? 0 : 500 };
    steps.push(
      queryStep(
        ctx.db.insert(purchaseLines).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          purchaseId: id,
          productId: batch.productId,
          unitId: batch.unitId,
          batchNo: reuse ? batch.batchNo : `PB${bill}-${i}`,
          expiry: batch.expiry,
          mrp: batch.mrp,
          ...line,
          lineTotal: purchaseLineTotal(line).lineTotal,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }
  steps.push(recomputePurchaseTotals(ctx, id, now));
  await runPlan(ctx.driver, steps);
  return id;
}

const KEPT = new Error('plan kept');
/** What posting the bill sends, every read made, its plan kept from the store. */
async function postingCalls(purchaseId: string) {
  const ctx = testContext(store.storeId, { wrap: { inject: [{ batch: 1, when: 'before', fail: KEPT }] }, clock: testClock(now) });
  await postPurchase(ctx, owner, purchaseId).catch((failure: unknown) => {
    if (failure !== KEPT) throw failure;
  });
  const plan = ctx.driver.calls.find((c) => c.kind === 'batch');
  if (plan?.kind !== 'batch') throw new Error('the posting sent no plan');
  return { reads: ctx.driver.counts.query, steps: plan.steps };
}

for (const size of SIZES) {
  const { reads, steps } = await postingCalls(await draftOf(setup, size));
  console.log(`postPurchase(${size}): ${reads} reads before its plan of ${steps.length} steps`);
}

const cases: PageCase[] = SIZES.flatMap((size): PageCase[] => [
  {
    name: `postPurchase(${size})`,
    prepare: async (ctx) => {
      const id = await draftOf(ctx, size);
      return (on) => postPurchase(on, owner, id);
    },
    writes: { recordedRuns: RECORDED_RUNS },
    targets: size === 200 ? { rawBaseline: { case: `post plan(${size}) db_batch`, ratio: 1.5 } } : {},
  },
  {
    name: `post plan(${size}) db_batch`,
    prepare: async (ctx) => {
      const { steps } = await postingCalls(await draftOf(ctx, size));
      return (on) => runPlan(on.driver, steps);
    },
    writes: { recordedRuns: RECORDED_RUNS },
    targets: {},
  },
]);
await recordCases(store, 'purchase_post', cases);

describe('posting a purchase bill through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
