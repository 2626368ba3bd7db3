// The insert steps made once per shape of row are the steps the query builder makes of each
// row: the same text and the same values in the same places, for rows with NULLs and quotes,
// and for rows with a key left out to its default, a flag or an SQL expression (these rendered
// as they are).
import { sql } from 'drizzle-orm';
import { describe, expect, it } from 'vitest';

import { queryStep, type RenderableStatement } from './plan';
import { createQueryBuilder } from './query-builder';
import { repeatedInsert } from './repeated_insert';
import { heldCarts, products, saleLines, stockMovements } from './schema';

const db = createQueryBuilder({ query: async () => ({}) });

type Insert<T extends { $inferInsert: object }> = T['$inferInsert'];

const line = (i: number, more: Partial<Insert<typeof saleLines>> = {}): Insert<typeof saleLines> => ({
  id: `line-${i}`,
  storeId: 'store-1',
  saleId: 'sale-1',
  lineGroup: i,
  productId: `p-${i}`,
  batchId: `b-${i}`,
  unitId: `u-${i}`,
  qty: i === 0 ? 3 : 0,
  qtyBase: 10 + i,
  packPrice: 12_345,
  amount: 1_000 * i,
  discount: -100,
  tax: 17,
  taxBps: i % 2 === 0 ? 1_700 : null,
  lineTotal: 1_000 * i + 100,
  unitCostBase: 700_000,
  createdAt: 1_797_235_200_000,
  updatedAt: 1_797_235_200_000,
  ...more,
});

const movement = (i: number, more: Partial<Insert<typeof stockMovements>> = {}): Insert<typeof stockMovements> => ({
  id: `m-${i}`,
  storeId: 'store-1',
  batchId: `b-${i}`,
  productId: `p-${i}`,
  qtyBase: -i,
  type: 'sale',
  refType: i % 3 === 0 ? null : 'sale',
  refId: 'sale-1',
  userId: null,
  reason: i % 2 === 0 ? "it's \"quoted\"" : null,
  createdAt: 1_797_235_200_000,
  ...more,
});

/** Renders counted, so that a test sees how many statements were rendered. */
function counted<V extends object>(render: (values: V) => RenderableStatement) {
  const count = { renders: 0 };
  return {
    count,
    render: (values: V) => {
      count.renders += 1;
      return render(values);
    },
  };
}

describe('repeatedInsert', () => {
  // The last column: the statements rendered, one per shape of row and one more for each row
  // rendered as it is.
  it.each<[string, () => object[], (values: never) => RenderableStatement, number]>([
    ['sale lines, NULL tax rates among them', () => Array.from({ length: 6 }, (_, i) => line(i)), (v) => db.insert(saleLines).values(v), 2],
    ['stock movements with NULLs and quotes in their texts', () => Array.from({ length: 7 }, (_, i) => movement(i)), (v) => db.insert(stockMovements).values(v), 4],
    ['a key left out to its default', () => [line(1, { discount: undefined }), line(2, { discount: undefined })], (v) => db.insert(saleLines).values(v), 4],
    ['a flag column', () => [{ id: 'a', storeId: 's', name: 'A', isActive: false, createdAt: 1, updatedAt: 1 }], (v) => db.insert(products).values(v), 1],
    ['a row whose left-out flag takes its default', () => [{ id: 'h', storeId: 's', cashierId: 'c', payload: '{"lines":[]}', createdAt: 1, updatedAt: 1 }], (v) => db.insert(heldCarts).values(v), 2],
    ['an SQL expression', () => [line(1, { qty: sql`1 + 2` as unknown as number }), line(2)], (v) => db.insert(saleLines).values(v), 2],
  ])('makes the builder’s steps of %s', (_name, rows, render, renders) => {
    const { count, render: watched } = counted(render as (values: object) => RenderableStatement);
    const step = repeatedInsert(watched);
    const steps = rows().map((row) => step(row));
    expect(steps).toEqual(rows().map((row) => queryStep((render as (values: object) => RenderableStatement)(row))));
    expect(count.renders).toBe(renders);
  });
});
