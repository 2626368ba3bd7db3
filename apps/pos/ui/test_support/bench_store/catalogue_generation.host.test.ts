// The catalogue-shaped bench store on a small scale, over the sample catalogue the test program
// carries: its products stand for the items they name, and every batch arrives with stock.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startFrameHost, testClock, type FrameHost } from '../frame_host';
import { seedStore } from '../seeds';
import type { BenchStoreOptions } from './bench_store_options';
import { generateCatalogueBenchStore } from './generation';

const OPTIONS: BenchStoreOptions = {
  version: 1,
  seed: 7,
  now: Date.UTC(2026, 11, 14, 8, 0, 0),
  sizes: { products: 50, batches: 45, movements: 45 },
};

describe('catalogue-shaped bench store', () => {
  let frame: FrameHost;
  beforeAll(async () => {
    frame = await startFrameHost();
  });
  afterAll(() => frame.stop());

  it('shapes products after the attached catalogue, every batch arriving with stock', async () => {
    const ctx = await seedStore({ clock: testClock(OPTIONS.now) });
    expect(await generateCatalogueBenchStore(ctx, OPTIONS, () => {})).toEqual({ products: 50, batches: 45 });
    const all = async (sql: string) => (await ctx.driver.query(sql, [], 'all')).rows as unknown[][];

    expect(await all('SELECT (SELECT count(*) FROM products), (SELECT count(*) FROM batches), (SELECT count(*) FROM stock_movements)')).toEqual([[50, 45, 45]]);
    expect(await all('SELECT count(*) FROM batch_balances WHERE qty_on_hand <= 0')).toEqual([[0]]);
    // Each product made from an item carries its brand name, strength, form, maker and salt text, and
    // its barcode on the largest unit.
    const masters = await all(
      `SELECT substr(p.name, 1, length(ci.brand_name)) = ci.brand_name, p.strength = ci.strength, p.dosage_form = ci.dosage_form,
              coalesce(m.name, '') = ci.manufacturer,
              coalesce((SELECT g.name FROM product_generics pg JOIN generics g ON g.id = pg.generic_id WHERE pg.product_id = p.id), '') = ci.generic_name,
              coalesce((SELECT b.code FROM product_barcodes b WHERE b.product_id = p.id
                         AND b.unit_id = (SELECT u.id FROM product_units u WHERE u.product_id = p.id ORDER BY u.factor DESC LIMIT 1)), '') = ci.barcode
       FROM products p JOIN catalog.catalog_items ci ON ci.id = p.master_id LEFT JOIN manufacturers m ON m.id = p.manufacturer_id`,
    );
    expect(masters.length).toBeGreaterThan(15);
    expect(masters.filter((row) => row.some((same) => same !== 1))).toEqual([]);
    expect(await all("SELECT count(*) FROM products WHERE master_id IS NOT NULL AND master_id NOT IN (SELECT id FROM catalog.catalog_items)")).toEqual([[0]]);
  });
});
