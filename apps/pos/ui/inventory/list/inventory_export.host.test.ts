// The inventory export against the real program: the row cap counted before anything is read,
// and a full-size export written by the real save_file that LibreOffice opens.
import { readFileSync } from 'node:fs';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { xlsxInLibreOffice } from '../../../../../e2e/support/spreadsheet_check.mjs';
import { sqlStep } from '../../data';
import { translate } from '../../i18n/i18n';
import { ensureStoreRows, runSteps, startFrameHost, testContext, type FrameHost } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore } from '../../test_support/seeds';
import { expiryOfMonth } from '../../stock';
import { exportWorkbook } from '../../backoffice';
import { inventoryColumns } from './inventory_columns';
import { exportInventory } from './inventory_export';

describe('inventory export against the serve host', () => {
  let fh: FrameHost;

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('exports 20,000 products to a file LibreOffice opens, and refuses 20,001 with the count before reading rows', async () => {
    const base = await seedStore();
    const ctx = testContext(`${base.storeId}-bulk`, { clock: base.clockMs, wrap: {} });
    await ensureStoreRows(ctx);
    const insert = (from: number, to: number) =>
      sqlStep(
        `WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?)
         INSERT INTO products (id, store_id, name, rack_location, reorder_level, created_at, updated_at)
         SELECT printf('bulk-%06d', i), ?, printf('Bulk %06d', i), 'R1', 5, 1, 1 FROM n`,
        [from, to, ctx.storeId],
      );
    await runSteps(ctx, [insert(2, 20_000)]);
    const panadol = await seedProduct(ctx, {
      name: 'A Panadol',
      strength: '500mg',
      units: [{ name: 'tablet', factor: 1 }, { name: 'strip', factor: 10 }],
    });
    await seedBatch(ctx, { product: panadol, qty: 25, expiry: expiryOfMonth(3, 2027) });

    const rows = await exportInventory(ctx);
    expect(rows).toHaveLength(20_000);
    const path = await exportWorkbook('Inventory', 'Inventory', inventoryColumns(translate), rows);
    expect(path).not.toBeNull();
    const sheets = (await xlsxInLibreOffice([path!]))[path!];
    const lines = Object.values(sheets)[0].trim().split('\n');
    expect(lines.slice(0, 3)).toEqual([
      'Product,Company,Rack,Stock (base units),Sellable (base units),Base unit,Reorder level (base units),Nearest expiry',
      'A Panadol 500mg,,,25,25,tablet,0,31-Mar-2027',
      'Bulk 000002,,R1,0,0,,5,',
    ]);
    expect(lines).toHaveLength(20_001);
    expect(readFileSync(path!).length).toBeGreaterThan(0);

    await runSteps(ctx, [insert(20_001, 20_001)]);
    ctx.driver.clear();
    await expect(exportInventory(ctx)).rejects.toMatchObject({
      code: 'VALIDATION',
      message: 'This export has 20001 rows, more than the 20000 the app can export at once. Narrow the filters and try again.',
    });
    expect(ctx.driver.calls).toHaveLength(1);
  }, 180_000);
});
