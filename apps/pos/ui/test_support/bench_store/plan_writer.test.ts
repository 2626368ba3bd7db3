// The bench stores' plan writer: plans of the set size in order, and the event loop kept turning
// while the caller builds a plan, so the plan before it keeps moving to the host.
import { describe, expect, it } from 'vitest';

import { sqlStep, type PlanRunner, type PlanStep } from '../../data';
import { PlanWriter, TURN_AFTER_MS } from './plan_writer';

function recordingRunner(): PlanRunner & { plans: number[] } {
  const plans: number[] = [];
  return {
    plans,
    batch: async (steps: readonly PlanStep[]) => {
      plans.push(steps.length);
      await new Promise((resolve) => setTimeout(resolve, 1));
      return { changes: steps.map(() => 1) };
    },
  };
}

const work = (ms: number) => {
  const until = performance.now() + ms;
  while (performance.now() < until);
};

describe('PlanWriter', () => {
  it('sends plans of the set size, the rest at the flush, and counts inserted rows per table', async () => {
    const runner = recordingRunner();
    const writer = new PlanWriter(runner, 4);
    for (let i = 0; i < 10; i += 1) await writer.add(sqlStep('insert into "sales" ("id") values (?)', [i]));
    await writer.add(sqlStep('insert into numbering (k) values (1) on conflict do nothing'));
    await writer.flush();
    expect(runner.plans).toEqual([4, 4, 3]);
    expect(writer.count).toBe(11);
    expect([...writer.inserted]).toEqual([['sales', 10]]);
  });

  it('gives the event loop a turn while a long plan is being built', async () => {
    const writer = new PlanWriter(recordingRunner(), 1_000_000);
    let added = 0;
    let turnAfter: number | null = null;
    setImmediate(() => {
      turnAfter = added;
    });
    const adds = Math.ceil((6 * TURN_AFTER_MS) / 2);
    for (; added < adds; added += 1) {
      work(2);
      await writer.add(sqlStep('insert into "sales" ("id") values (?)', [added]));
    }
    expect(turnAfter).not.toBeNull();
    expect(turnAfter).toBeLessThan(adds / 2);
  });
});
