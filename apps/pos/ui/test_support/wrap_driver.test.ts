// The driver wrapper's recording, injections and barrier, over a stand-in driver that only
// keeps the order of what reached it.
import { describe, expect, it } from 'vitest';

import { sqlStep, type NativeDriver, type PlanStep } from '../data';
import { createBarrier, wrapDriver } from './wrap_driver';

function standIn() {
  const reached: string[] = [];
  const driver: NativeDriver = {
    async query(sql) {
      reached.push(sql);
      return { rows: [] };
    },
    async batch(steps: readonly PlanStep[]) {
      reached.push(...steps.map((s) => s.sql));
      return { changes: steps.map(() => 1) };
    },
  };
  return { driver, reached };
}

describe('wrapDriver', () => {
  it('records every call as sent, in order, with parameters as they are bound', async () => {
    const { driver } = standIn();
    const wrapped = wrapDriver(driver);
    await wrapped.query('select ?', [true], 'get');
    await wrapped.batch([sqlStep('update t set a = ?', [null], 1)]);
    expect(wrapped.calls).toEqual([
      { kind: 'query', sql: 'select ?', params: [1], method: 'get' },
      { kind: 'batch', steps: [{ sql: 'update t set a = ?', params: [null], expectChanges: 1 }] },
    ]);
    expect(wrapped.counts).toEqual({ query: 1, batch: 1 });
    wrapped.clear();
    expect([wrapped.calls, wrapped.counts]).toEqual([[], { query: 0, batch: 0 }]);
  });

  it('applies another plan or a failure around the chosen batch only', async () => {
    const { driver, reached } = standIn();
    const lost = new Error('answer lost');
    const wrapped = wrapDriver(driver, {
      inject: [
        { batch: 2, when: 'before', plan: [sqlStep('other PC')] },
        { batch: 2, when: 'after', fail: lost },
        { batch: 3, when: 'before', fail: lost },
      ],
    });
    await wrapped.batch([sqlStep('first')]);
    await expect(wrapped.batch([sqlStep('second')])).rejects.toBe(lost);
    await expect(wrapped.batch([sqlStep('third')])).rejects.toBe(lost);
    expect(reached).toEqual(['first', 'other PC', 'second']);
    expect(wrapped.calls.map((c) => (c.kind === 'batch' ? c.steps[0]?.sql : c.sql))).toEqual(['first', 'second', 'third']);
  });

  it('holds chosen calls until every context has reached the barrier, then lets them all go', async () => {
    const barrier = createBarrier(2);
    const a = standIn();
    const b = standIn();
    const first = wrapDriver(a.driver, { hold: { barrier, calls: 'batch' } });
    const second = wrapDriver(b.driver, { hold: { barrier, calls: (call) => call.kind === 'batch' } });
    await first.query('read', [], 'all');
    const held = first.batch([sqlStep('write')]);
    // Every pending step has run once the event loop turns; the write is still held.
    await new Promise((resolve) => setImmediate(resolve));
    expect([a.reached, barrier.arrived]).toEqual([['read'], 1]);
    await Promise.all([held, second.batch([sqlStep('write')])]);
    expect([a.reached, b.reached, barrier.arrived]).toEqual([['read', 'write'], ['write'], 2]);
  });
});
