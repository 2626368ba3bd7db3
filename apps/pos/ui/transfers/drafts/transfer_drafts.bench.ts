// Transfers on the bench store (20,000 products with their batches), through db_query and
// db_batch over the serve host, against the replay of what they sent: sending a draft of 300
// lines (beside its plan alone as one raw db_batch), the allocation of a product with 200
// batches (its one statement replayed raw is the candidate query alone) and adding a medicine
// with 20 batches to a new transfer. The two products of many batches are made once and kept
// with the store; every sent transfer is cancelled again before the next run, so the batches it
// drew from hold what they held.
import { describe } from 'vitest';

import { queryStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { stockTransferLines, stockTransfers } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { expiryOfMonth } from '../../stock';
import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { testClock, testContext } from '../../test_support/frame_host';
import { batchSeedSteps, productSeedSteps } from '../../test_support/seeds';
import { addMedicineToTransfer } from './add_medicine';
import { cancelTransfer } from './cancel_transfer';
import { sendTransfer } from './send_transfer';
import { suggestTransferBatches } from './suggest_batches';

const SEND_LINES = 300;
const RECORDED_RUNS = 30;
const BRANCH = { storeId: 'bench-branch-2', name: 'Second branch' };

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

/** The product of this name with `count` batches of `qty` each, made the first time and kept. */
async function productWithBatches(name: string, count: number, qty: number): Promise<string> {
  const [found] = await firstRow('SELECT id FROM products WHERE store_id = ? AND name = ? AND deleted_at IS NULL', [store.storeId, name]);
  if (found !== undefined) return String(found);
  const { product, steps } = productSeedSteps(setup, { name, units: [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }] });
  const date = new Date(now);
  for (let i = 0; i < count; i += 1) {
    // Spread over two years of expiry months, several batches a month.
    const month = date.getUTCMonth() + 2 + (i % 24);
    const expiry = expiryOfMonth(((month - 1) % 12) + 1, date.getUTCFullYear() + Math.floor((month - 1) / 12));
    steps.push(...batchSeedSteps(setup, { product, qty, expiry, batchNo: `TB${count}-${i}`, unitCostBase: 650_000 + i }).steps);
  }
  await runPlan(setup.driver, steps);
  return product.id;
}

const allocated = await productWithBatches('Transfer bench, 200 batches', 200, 10);
const added = await productWithBatches('Transfer bench, 20 batches', 20, 100);

// One batch each of the first products whose batch may leave now with plenty to spare.
const { rows } = await setup.driver.query(
  `SELECT b.id, b.product_id, b.unit_cost_base
     FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id
    WHERE b.store_id = ? AND b.deleted_at IS NULL AND b.status = 'active' AND b.expiry + 86400000 > ? AND bb.qty_on_hand >= 100
      AND b.id = (SELECT min(o.id) FROM batches o JOIN batch_balances ob ON ob.batch_id = o.id
                   WHERE o.product_id = b.product_id AND o.deleted_at IS NULL AND o.status = 'active' AND o.expiry + 86400000 > ? AND ob.qty_on_hand >= 100)
    ORDER BY b.product_id LIMIT ?`,
  [store.storeId, now, now, SEND_LINES],
  'all',
);
const sendable = rows as [string, string, number][];
if (sendable.length < SEND_LINES) throw new Error(`the bench store has ${sendable.length} batches to send from, not ${SEND_LINES}`);

/** Transfers a timed run sent, cancelled before the next run so the stock comes back. */
const sentByRuns: string[] = [];
async function returnSentStock(ctx: DomainContext): Promise<void> {
  while (sentByRuns.length > 0) {
    const id = sentByRuns.pop() as string;
    // A transfer that is no longer local here (its stock stays out) does not stop the benchmark.
    await cancelTransfer(ctx, owner, id).catch(() => undefined);
  }
}

/** A draft of 300 lines, one unit from each batch, written in one plan as the lines would leave it. */
async function draftOf(ctx: DomainContext): Promise<string> {
  const id = ctx.ids.newId();
  const steps: PlanStep[] = [
    queryStep(
      ctx.db.insert(stockTransfers).values({
        id,
        storeId: ctx.storeId,
        toStoreId: BRANCH.storeId,
        toStoreName: BRANCH.name,
        createdBy: owner.id,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    ...sendable.map(([batchId, productId, unitCostBase]) =>
      queryStep(
        ctx.db.insert(stockTransferLines).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          transferId: id,
          productId,
          batchId,
          qtyBase: 1,
          unitCostBase,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    ),
  ];
  await runPlan(ctx.driver, steps);
  return id;
}

const KEPT = new Error('plan kept');
/** What sending the draft sends, every read made, its plan kept from the store. */
async function sendingCalls(transferId: string) {
  const ctx = testContext(store.storeId, { wrap: { inject: [{ batch: 1, when: 'before', fail: KEPT }] }, clock: testClock(now) });
  await sendTransfer(ctx, owner, transferId).catch((failure: unknown) => {
    if (failure !== KEPT) throw failure;
  });
  const plan = ctx.driver.calls.find((c) => c.kind === 'batch');
  if (plan?.kind !== 'batch') throw new Error('the send sent no plan');
  return { reads: ctx.driver.counts.query, steps: plan.steps };
}

{
  const { reads, steps } = await sendingCalls(await draftOf(setup));
  console.log(`sendTransfer(${SEND_LINES}): ${reads} reads before its plan of ${steps.length} steps`);
}

const cases: PageCase[] = [
  {
    name: `sendTransfer(${SEND_LINES})`,
    prepare: async (ctx) => {
      await returnSentStock(ctx);
      const id = await draftOf(ctx);
      return async (on) => {
        await sendTransfer(on, owner, id);
        sentByRuns.push(id);
      };
    },
    writes: { recordedRuns: RECORDED_RUNS },
    targets: { p95Ms: 1_000, rawBaseline: { case: `send plan(${SEND_LINES}) db_batch`, ratio: 3 } },
  },
  {
    name: `send plan(${SEND_LINES}) db_batch`,
    prepare: async (ctx) => {
      await returnSentStock(ctx);
      const id = await draftOf(ctx);
      const { steps } = await sendingCalls(id);
      return async (on) => {
        await runPlan(on.driver, steps);
        sentByRuns.push(id);
      };
    },
    writes: { recordedRuns: RECORDED_RUNS },
    targets: {},
  },
  // All 200 batches give their 10: the walk the allocation has the most of.
  { name: 'suggestTransferBatches(200)', run: (ctx) => suggestTransferBatches(ctx, allocated, 2_000), targets: { p95Ms: 20 } },
  {
    // A new transfer taking from all 20 batches. Its replay is the reads up to its first plan
    // and that plan (the draft): the plans after it depend on that one being stored.
    name: 'addMedicineToTransfer(20)',
    run: async (ctx) => {
      const outcome = await addMedicineToTransfer(ctx, owner, { transferId: null, branch: BRANCH, productId: added, qty: 195, unitFactor: 10 });
      if (outcome.kind === 'short') throw new Error('the bench product ran short');
      if (outcome.kind === 'failed') throw outcome.error;
    },
    writes: { recordedRuns: RECORDED_RUNS },
    targets: { p95Ms: 300 },
  },
];
await recordCases(store, 'transfer_drafts', cases);

describe('transfer drafts and sending through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
