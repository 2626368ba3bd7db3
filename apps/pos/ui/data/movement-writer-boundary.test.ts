// Stock changes have one writer: outside the movement step no page source inserts into
// stock_movements, whether through SQL text or the query builder. Tests may insert fixture
// rows by hand.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import { pageRoot, pageSourceFiles } from '../test_support/page_sources';

const MOVEMENT_WRITER = 'stock/movement_step.ts';

const INSERTS = [
  /\binsert\s+(?:or\s+\w+\s+)?into\s+["'`[]?stock_movements\b/i,
  /\.insert\(\s*(?:\w+\.)*stockMovements\s*\)/,
];

const isTest = (file: string) => /\.test\.tsx?$/.test(file);

describe('stock movement writer boundary', () => {
  it('leaves inserts into stock_movements to the movement step', () => {
    const files = pageSourceFiles();
    // A walk that missed the writer would pass anything.
    expect(files).toContain(MOVEMENT_WRITER);
    const writers = files
      .filter((file) => !isTest(file))
      .filter((file) => INSERTS.some((pattern) => pattern.test(readFileSync(join(pageRoot, file), 'utf8'))));
    expect(writers).toEqual([MOVEMENT_WRITER]);
  });

  it('catches the forms it forbids', () => {
    const samples = [
      "sqlStep('INSERT INTO stock_movements (id) VALUES (?)', [id])",
      'insert or ignore into "stock_movements" (id) values (?)',
      'INSERT OR REPLACE INTO `stock_movements`',
      'ctx.db.insert(stockMovements).values(row)',
      'db.insert( schema.stockMovements )',
    ];
    expect(samples.filter((s) => !INSERTS.some((p) => p.test(s)))).toEqual([]);
    const reads = ['SELECT qty_base FROM stock_movements', 'ctx.db.select().from(stockMovements)', 'insert into stock_movements_new'];
    expect(reads.filter((s) => INSERTS.some((p) => p.test(s)))).toEqual([]);
  });
});
