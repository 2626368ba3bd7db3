// The reader lanes over a driver whose reads the test answers by hand.
import { describe, expect, it } from 'vitest';

import { deferred, type Deferred } from '../test_support/deferred';
import type { NativeDriver } from './driver';
import { laneDriver } from './reader_lanes';

function heldDriver() {
  const sent: string[] = [];
  const held = new Map<string, Deferred<{ rows?: unknown }>>();
  const driver: NativeDriver = {
    query(sql) {
      sent.push(sql);
      const d = deferred<{ rows?: unknown }>();
      held.set(sql, d);
      return d.promise;
    },
    batch: async () => ({ changes: [1] }),
  };
  const answer = (sql: string) => held.get(sql)!.resolve({ rows: [[sql]] });
  return { driver, sent, held, answer };
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('laneDriver', () => {
  it('keeps to its lanes, sends the next read in the order asked as one ends, and answers each its own rows', async () => {
    const { driver, sent, answer } = heldDriver();
    const lanes = laneDriver(driver, 3);
    const reads = ['a', 'b', 'c', 'd', 'e'].map((sql) => lanes.query(sql, [], 'all'));
    await settle();
    expect(sent).toEqual(['a', 'b', 'c']);
    answer('b');
    await settle();
    expect(sent).toEqual(['a', 'b', 'c', 'd']);
    answer('d');
    answer('a');
    await settle();
    expect(sent).toEqual(['a', 'b', 'c', 'd', 'e']);
    answer('c');
    answer('e');
    expect(await Promise.all(reads)).toEqual(['a', 'b', 'c', 'd', 'e'].map((sql) => ({ rows: [[sql]] })));
    // Plans are never held back.
    expect(await lanes.batch([])).toEqual({ changes: [1] });
  });

  it('after a failure sends nothing more: the reads still waiting fail with it', async () => {
    const { driver, sent, held } = heldDriver();
    const lanes = laneDriver(driver, 2);
    const reads = ['a', 'b', 'c'].map((sql) => lanes.query(sql, [], 'all').catch((e: unknown) => e));
    await settle();
    const refusal = { code: 'DB_ERROR', message: 'no such table: x' };
    held.get('a')!.reject(refusal);
    held.get('b')!.resolve({ rows: [] });
    expect(await Promise.all(reads)).toEqual([refusal, { rows: [] }, refusal]);
    expect(sent).toEqual(['a', 'b']);
  });
});
