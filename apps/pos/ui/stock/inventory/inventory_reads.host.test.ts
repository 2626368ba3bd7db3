// The inventory list's reads against the real program: stock figures and badges' inputs, the
// filters, the typo retry and the paging clamps. Each case gets a store of its own, so that one
// case's products never show in another's list.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import { ensureStoreRows, runSteps, startFrameHost, testContext, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedManufacturer } from '../../test_support/catalogue_seeds';
import { seedBatch, seedProduct, seedStore, type SeededProduct } from '../../test_support/seeds';
import { DAY_MS, expiryOfMonth } from '../expiry';
import { countInventory, listInventory, listRacks, type InventoryFilters } from './inventory_reads';

describe('inventory reads against the serve host', () => {
  let fh: FrameHost;
  let base: TestContext;
  let stores = 0;

  beforeAll(async () => {
    fh = await startFrameHost();
    base = await seedStore();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  async function newStore(): Promise<TestContext> {
    const ctx = testContext(`${base.storeId}-${++stores}`, { clock: base.clockMs });
    await ensureStoreRows(ctx);
    return ctx;
  }

  const setRack = (ctx: TestContext, product: SeededProduct, rack: string) =>
    runSteps(ctx, [sqlStep('UPDATE products SET rack_location = ? WHERE id = ?', [rack, product.id])]);
  const names = async (ctx: TestContext, filters: InventoryFilters) => (await listInventory(ctx, filters)).map((row) => row.name);

  it('counts stock only in an expired batch as on hand, not sellable, and lists it as out of stock and expiring', async () => {
    const ctx = await newStore();
    const now = ctx.clock.now();
    const lastMonth = new Date(now - 40 * DAY_MS);
    const expired = await seedProduct(ctx, { name: 'Expired only', reorderLevel: 5, units: [{ name: 'tablet', factor: 1 }, { name: 'strip', factor: 10 }] });
    await seedBatch(ctx, { product: expired, qty: 30, expiry: expiryOfMonth(lastMonth.getUTCMonth() + 1, lastMonth.getUTCFullYear()) });
    const fresh = await seedProduct(ctx, { name: 'Fresh stock', reorderLevel: 5 });
    await seedBatch(ctx, { product: fresh, qty: 20 });
    const blocked = await seedProduct(ctx, { name: 'Blocked only' });
    await seedBatch(ctx, { product: blocked, qty: 8, status: 'blocked' });
    // Expires at the end of this month: still sellable, but inside the 90-day window.
    const soon = await seedProduct(ctx, { name: 'Soon' });
    const thisMonth = new Date(now);
    await seedBatch(ctx, { product: soon, qty: 4, expiry: expiryOfMonth(thisMonth.getUTCMonth() + 1, thisMonth.getUTCFullYear()) });

    const [row] = await listInventory(ctx, { search: 'Expired only' });
    expect(row).toMatchObject({
      qtyOnHand: 30,
      sellableQty: 0,
      belowReorder: true,
      inUse: true,
      baseUnitName: 'tablet',
      packUnit: { name: 'strip', factor: 10 },
    });
    expect(await names(ctx, { stockFilter: 'out' })).toEqual(['Blocked only', 'Expired only']);
    expect(await names(ctx, { stockFilter: 'expiring' })).toEqual(['Expired only', 'Soon']);
    expect(await names(ctx, { stockFilter: 'expiring', expiryAlertDays: 0 })).toEqual(['Expired only']);
    expect(await countInventory(ctx, { stockFilter: 'out' })).toBe(2);
    expect((await listInventory(ctx, { search: 'Blocked only' }))[0]).toMatchObject({ qtyOnHand: 8, sellableQty: 0 });
  });

  it('calls a product low only between none and its reorder level, never at level 0', async () => {
    const ctx = await newStore();
    const cases = [
      { name: 'Level 0 with stock', reorderLevel: 0, qty: 3 },
      { name: 'Level 0 empty', reorderLevel: 0, qty: 0 },
      { name: 'Below level', reorderLevel: 10, qty: 4 },
      { name: 'At level', reorderLevel: 10, qty: 10 },
      { name: 'Empty under level', reorderLevel: 10, qty: 0 },
    ];
    for (const c of cases) {
      const product = await seedProduct(ctx, { name: c.name, reorderLevel: c.reorderLevel });
      if (c.qty > 0) await seedBatch(ctx, { product, qty: c.qty });
    }
    expect(await names(ctx, { stockFilter: 'low' })).toEqual(['Below level']);
    expect(await names(ctx, { stockFilter: 'out' })).toEqual(['Empty under level', 'Level 0 empty']);
    const rows = await listInventory(ctx);
    expect(Object.fromEntries(rows.map((r) => [r.name, r.belowReorder]))).toEqual({
      'At level': false,
      'Below level': true,
      'Empty under level': true,
      'Level 0 empty': false,
      'Level 0 with stock': false,
    });
  });

  it('filters by rack exactly, by maker, and hides inactive and deleted products unless asked', async () => {
    const ctx = await newStore();
    const maker = await seedManufacturer(ctx, 'Getz Pharma');
    const a1 = await seedProduct(ctx, { name: 'On A1', manufacturerId: maker });
    const a10 = await seedProduct(ctx, { name: 'On A10' });
    const inactive = await seedProduct(ctx, { name: 'Inactive on A1', isActive: false });
    const gone = await seedProduct(ctx, { name: 'Deleted on B2' });
    await setRack(ctx, a1, 'A1');
    await setRack(ctx, a10, 'A10');
    await setRack(ctx, inactive, 'A1');
    await setRack(ctx, gone, 'B2');
    await runSteps(ctx, [sqlStep('UPDATE products SET deleted_at = 1 WHERE id = ?', [gone.id])]);

    expect(await names(ctx, { rack: 'A1' })).toEqual(['On A1']);
    expect(await names(ctx, { rack: 'A1', includeInactive: true })).toEqual(['Inactive on A1', 'On A1']);
    expect(await names(ctx, { manufacturerId: maker })).toEqual(['On A1']);
    expect((await listInventory(ctx, { manufacturerId: maker }))[0]).toMatchObject({ manufacturerName: 'Getz Pharma', rackLocation: 'A1', inUse: false });
    expect(await listRacks(ctx)).toEqual(['A1', 'A10']);
  });

  it('retries a search that finds nothing with words one edit from a name, for count and list alike', async () => {
    const ctx = await newStore();
    await seedProduct(ctx, { name: 'Panadol', strength: '500mg' });
    await seedProduct(ctx, { name: 'Brufen' });
    const cases: [string, string[]][] = [
      ['panadl', ['Panadol']],
      ['brufn', ['Brufen']],
      ['pan', ['Panadol']],
      ['xyzzy', []],
    ];
    for (const [search, expected] of cases) {
      expect([search, await names(ctx, { search })]).toEqual([search, expected]);
      expect([search, await countInventory(ctx, { search })]).toEqual([search, expected.length]);
    }
  });

  it('answers a pasted page of 1,300 words with a search of its first words, for count and list alike', async () => {
    const ctx = await newStore();
    await seedProduct(ctx, { name: 'Panadol', strength: '500mg' });
    await seedProduct(ctx, { name: 'Brufen' });
    const cases: [string, string[]][] = [
      ['panadol 500 '.repeat(650), ['Panadol']],
      ['brufn '.repeat(1_300), ['Brufen']],
      ['xyzzy '.repeat(1_300), []],
    ];
    for (const [search, expected] of cases) {
      expect(await names(ctx, { search }), search.slice(0, 20)).toEqual(expected);
      expect(await countInventory(ctx, { search }), search.slice(0, 20)).toBe(expected.length);
    }
  });

  it('clamps the page to 1 to 200 rows and the offset to 0 or more, in name then id order', async () => {
    const ctx = await newStore();
    await runSteps(ctx, [
      sqlStep(
        `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
         INSERT INTO products (id, store_id, name, created_at, updated_at)
         SELECT printf('p-%03d', 251 - i), ?, printf('Item %03d', (i + 1) / 2), 1, 1 FROM n`,
        [ctx.storeId],
      ),
    ]);
    const cases: [InventoryFilters, number, string][] = [
      [{ limit: 0 }, 1, 'p-249'],
      [{ limit: 500 }, 200, 'p-249'],
      [{ offset: -5 }, 50, 'p-249'],
      [{ limit: 3, offset: 1 }, 3, 'p-250'],
    ];
    for (const [filters, length, firstId] of cases) {
      const rows = await listInventory(ctx, filters);
      expect([filters, rows.length, rows[0].productId]).toEqual([filters, length, firstId]);
    }
    // Two products share each name; the smaller id comes first.
    expect((await listInventory(ctx, { limit: 2 })).map((r) => [r.name, r.productId])).toEqual([
      ['Item 001', 'p-249'],
      ['Item 001', 'p-250'],
    ]);
    expect(await countInventory(ctx)).toBe(250);
  });
});
