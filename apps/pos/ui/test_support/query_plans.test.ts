// A plan names an aliased table by its alias: the plan checks must read it back to its table, or
// a walk of `sales s` would pass as a walk of nothing large.
import { expect, it } from 'vitest';

import { scannedTables } from './query_plans';

it('reads the tables a plan walks back through their aliases', () => {
  const cases: [string, string, string[]][] = [
    ['SELECT * FROM sales s JOIN sale_lines AS l ON l.sale_id = s.id WHERE 1', 'SCAN s\nSEARCH l USING INDEX sale_lines_sale_idx (sale_id=?)', ['sales']],
    ['SELECT * FROM batches WHERE product_id = ?', 'SCAN batches', ['batches']],
    ['SELECT * FROM batches b LEFT JOIN products p ON p.id = b.product_id', 'SCAN b USING COVERING INDEX x\nSEARCH p USING INTEGER PRIMARY KEY (rowid=?)', ['batches']],
    ['SELECT * FROM sales WHERE store_id = ?', 'SEARCH sales USING INDEX sales_store_created_idx (store_id=?)', []],
  ];
  for (const [sql, plan, scanned] of cases) expect(scannedTables({ sql, plan }), sql).toEqual(scanned);
});
