// Applying a tax rule book to every active product of the bench store (20,000 products), each
// run with a rate none of them has yet so that every product changes: the whole call, its reads,
// and its one db_batch, each against the replay of what it sent.
import { describe } from 'vitest';

import { runPlan, type DomainContext, type PlanStep } from '../../data';
import type { SessionUser } from '../../kit/store/session_user';
import { openBenchStore } from '../../test_support/bench_store/bench_store';
import { benchCase, recordCases, type PageCase } from '../../test_support/bench_store/page_bench';
import { testClock, testContext } from '../../test_support/frame_host';
import { applyTaxRuleBook } from './apply_tax_rule_book';
import type { TaxRuleBook } from './tax_rule_book';

const store = await openBenchStore();
const setup = store.context();
const { rows } = await setup.driver.query(
  "SELECT id FROM users WHERE store_id = ? AND role = 'owner' AND deleted_at IS NULL ORDER BY id LIMIT 1",
  [store.storeId],
  'all',
);
const owner: SessionUser = {
  id: String((rows as [string][])[0][0]),
  name: 'Owner',
  username: 'owner',
  role: 'owner',
  maxDiscountBps: 10_000,
  canTransfers: false,
  autoLockMinutes: null,
  theme: null,
};

// A rate of 30.01 %, 30.02 %, … : a new one each run, never one the store holds.
let run = 0;
const nextBook = (): TaxRuleBook => ({ version: ++run, rules: [{ on: 'default', values: [], rate: 30 + run / 100 }] });
const apply = (ctx: DomainContext) => applyTaxRuleBook(ctx, owner, nextBook());

const KEPT = new Error('plan kept');
/** The plan the call would send now, everything read, nothing written. */
async function planNow(): Promise<PlanStep[]> {
  const ctx = testContext(store.storeId, { wrap: { inject: [{ batch: 1, when: 'before', fail: KEPT }] }, clock: testClock(store.options.now) });
  await apply(ctx).catch((failure: unknown) => {
    if (failure !== KEPT) throw failure;
  });
  const call = ctx.driver.calls.find((c) => c.kind === 'batch');
  if (call?.kind !== 'batch') throw new Error('applyTaxRuleBook sent no plan');
  return call.steps;
}

const cases: PageCase[] = [
  { name: 'applyTaxRuleBook(all change)', run: apply, writes: { recordedRuns: 3 }, targets: { p95Ms: 5_000 } },
  {
    name: 'applyTaxRuleBook db_batch',
    prepare: async () => {
      const steps = await planNow();
      return (ctx) => runPlan(ctx.driver, steps);
    },
    writes: { recordedRuns: 3 },
    targets: { channelRatio: 2 },
  },
];

await recordCases(store, 'apply_tax_rule_book', cases);

describe('applying a tax rule book through the command channel', () => {
  for (const c of cases) benchCase(store, c);
});
