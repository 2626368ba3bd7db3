// The stock figures the shell's badges and the inventory list read, on a generated store with a
// year of history (blocked and recalled batches, sold-out ones, inactive products) plus deleted
// products and batches and another store's stock of the same products: the shaped reads answer
// as the plain ones did at every instant tried, and read the store through their covering
// indexes (the reorder badge through each product's kept figure, reading only the batches past
// their last day). The app never runs ANALYZE, so these plans are a big shop's plans.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../data';
import { rowsOf, runSteps, testClock, testContext, type FrameHost, type TestContext } from '../test_support/frame_host';
import { plainCountReorderProducts, plainInventoryFigures, plainInventoryTabCounts } from '../test_support/plain_read_forms';
import { explainStatements, openPlanStore, sentStatements } from '../test_support/query_plans';
import { DAY_MS } from './expiry';
import { countInventory, countInventoryTabs, listRacks, readInventoryRows, type InventoryFilters } from './inventory/inventory_reads';
import { countExpiringBatches, countReorderProducts } from './stock_counts';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
/** Around now (where some batches were moved to their last day), and well into the history's future. */
const INSTANTS = [NOW, NOW - 1, NOW + 1, NOW + 30 * DAY_MS, NOW + 400 * DAY_MS, NOW + 2_000 * DAY_MS];

describe('the stock badges on a generated store', () => {
  let fh: FrameHost;
  let ctx: TestContext;

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 45, { products: 160, batches: 700, movements: 2_400 }));
    const someOf = (table: string, n: number, where = '1') =>
      `SELECT id FROM ${table} WHERE store_id = '${ctx.storeId}' AND ${where} ORDER BY id LIMIT ${n}`;
    await runSteps(ctx, [
      // Deleted products with a reorder level, and deleted batches that still hold stock.
      sqlStep(`UPDATE products SET deleted_at = ? WHERE id IN (${someOf('products', 6, 'reorder_level > 0')})`, [NOW]),
      sqlStep(`UPDATE batches SET deleted_at = ? WHERE id IN (SELECT batch_id FROM batch_balances WHERE qty_on_hand > 0 ORDER BY batch_id LIMIT 12)`, [NOW]),
      // Batches whose last sellable day ends around now, on either side of it.
      sqlStep(`UPDATE batches SET expiry = ? WHERE id IN (${someOf('batches', 5, 'deleted_at IS NULL')})`, [NOW - DAY_MS]),
      sqlStep(`UPDATE batches SET expiry = ? WHERE id IN (${someOf('batches', 5, `deleted_at IS NULL AND expiry <> ${NOW - DAY_MS}`)})`, [NOW - DAY_MS + 1]),
      // Another store's stocked batches of this store's products: never this store's stock.
      sqlStep(
        `INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base, status, created_at, updated_at) ` +
          `SELECT id || '-other', 'other-store', product_id, batch_no, ?, pack_unit_id, mrp_per_pack, trade_price_per_pack, unit_cost_base, 'active', created_at, updated_at ` +
          `FROM batches WHERE id IN (${someOf('batches', 10, `product_id IN (${someOf('products', 10, 'reorder_level > 0 AND deleted_at IS NULL')})`)})`,
        [NOW + 365 * DAY_MS],
      ),
      sqlStep(
        `INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) ` +
          `SELECT id || '-in', 'other-store', id, product_id, 100000, 'purchase', ? FROM batches WHERE store_id = 'other-store'`,
        [NOW],
      ),
    ]);
    const stocked = await rowsOf(ctx, 'SELECT count(*) FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id WHERE bb.qty_on_hand > 0 AND b.deleted_at IS NULL');
    expect(Number(stocked[0]![0])).toBeGreaterThan(100);
  }, 120_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('counts the same products below their reorder level as the plain read, at every instant', async () => {
    const counts: number[] = [];
    for (const at of INSTANTS) {
      const atCtx = testContext(ctx.storeId, { clock: testClock(at) });
      const shaped = await countReorderProducts(atCtx);
      expect(shaped, new Date(at).toISOString()).toBe(await plainCountReorderProducts(atCtx));
      counts.push(shaped);
    }
    // The instants tell different stories, so the comparison compared something.
    expect(new Set(counts).size).toBeGreaterThan(1);
    expect(Math.min(...counts)).toBeGreaterThan(0);
  });

  it('gives every product the figures and the inventory tabs the counts of the plain reads, at every instant', async () => {
    const tabs: string[] = [];
    for (const at of INSTANTS) {
      const when = new Date(at).toISOString();
      const rows = await readInventoryRows(ctx, { includeInactive: true, now: at }, { limit: 100_000, offset: 0 });
      const shaped = rows
        .map(({ productId, qtyOnHand, sellableQty, nearestExpiry }) => ({ productId, qtyOnHand, sellableQty, nearestExpiry }))
        .sort((a, b) => (a.productId < b.productId ? -1 : 1));
      expect(shaped, when).toEqual(await plainInventoryFigures(ctx, at));
      const counts = {
        low: await countInventory(ctx, { stockFilter: 'low', now: at }),
        out: await countInventory(ctx, { stockFilter: 'out', now: at }),
        expiring: await countInventory(ctx, { stockFilter: 'expiring', expiryAlertDays: 90, now: at }),
      };
      expect(counts, when).toEqual(await plainInventoryTabCounts(ctx, at, 90));
      tabs.push(JSON.stringify(counts));
    }
    expect(new Set(tabs).size).toBeGreaterThan(1);
  });

  it('counts the inventory tabs in one read as each tab counts alone, under every other filter', async () => {
    const [named] = await rowsOf(ctx, `SELECT name, manufacturer_id FROM products WHERE store_id = '${ctx.storeId}' AND deleted_at IS NULL AND manufacturer_id IS NOT NULL ORDER BY id LIMIT 1`);
    const word = String(named![0]).split(' ').find((part) => /^[a-z]{4,}$/i.test(part))!;
    const [rack] = await listRacks(ctx);
    const cases: InventoryFilters[] = [
      {},
      { includeInactive: true },
      { expiryAlertDays: 0 },
      { expiryAlertDays: 400 },
      { manufacturerId: String(named![1]) },
      { rack: rack ?? 'A1', includeInactive: true },
      { search: word },
      // Nothing as typed: each tab falls back to the word's typo matches, or counts none.
      { search: `${word.slice(0, 2)}${word[2] === 'q' ? 'z' : 'q'}${word.slice(3)}` },
      { search: 'zzzzqqqq' },
    ];
    const seen = new Set<string>();
    for (const at of INSTANTS) {
      for (const filters of cases) {
        const shared = { ...filters, now: at };
        const alone = {
          low: await countInventory(ctx, { ...shared, stockFilter: 'low' }),
          out: await countInventory(ctx, { ...shared, stockFilter: 'out' }),
          expiring: await countInventory(ctx, { ...shared, stockFilter: 'expiring' }),
        };
        expect(await countInventoryTabs(ctx, shared), `${new Date(at).toISOString()} ${JSON.stringify(filters)}`).toEqual(alone);
        seen.add(JSON.stringify(alone));
      }
    }
    expect(seen.size).toBeGreaterThan(5);
  });

  it('reads the expiry badge from its covering indexes, and the reorder badge from the index of products under their level and the batches past their last day', async () => {
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    await countExpiringBatches(watched, 90);
    await countReorderProducts(watched);
    const [expiring, reorder] = await explainStatements(ctx.driver, sentStatements(watched.driver));
    expect(expiring!.plan).toContain('SEARCH batches USING COVERING INDEX idx_batches_store_deleted_expiry (store_id=? AND deleted_at=? AND expiry<?)');
    expect(expiring!.plan).toContain('SEARCH batch_balances USING COVERING INDEX idx_batch_balances_batch_qty (batch_id=? AND qty_on_hand>?)');
    // Only the batches past their last day are read, bounded by the expiry.
    expect(reorder!.plan).toContain('SEARCH b USING COVERING INDEX idx_batches_store_deleted_expiry (store_id=? AND deleted_at=? AND expiry<?)');
    expect(reorder!.plan).toContain('SEARCH bb USING COVERING INDEX idx_batch_balances_batch_qty (batch_id=? AND qty_on_hand>?)');
    // The products under their level are the entries of the badge's own index.
    expect(reorder!.plan).toContain('SEARCH product_stock USING COVERING INDEX idx_product_stock_under_reorder (store_id=?)');
    // The figures of the products with ended stock are looked up by key, from the ended sums.
    expect(reorder!.plan).toContain('SEARCH ps USING PRIMARY KEY (store_id=? AND product_id=?)');
    // No figure summed per product, and no table walked whole.
    expect(reorder!.plan).not.toMatch(/CORRELATED|SCAN (?!CONSTANT ROW|ended)/);
  });

  it('counts the inventory tabs in one walk of the store\'s stocked batches, or of the named products\' batches', async () => {
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    await countInventoryTabs(watched, {});
    await countInventoryTabs(watched, { rack: 'A1' });
    const [whole, named] = await explainStatements(ctx.driver, sentStatements(watched.driver));
    for (const { sql, plan } of [whole!, named!]) {
      expect(plan, sql).toContain('SEARCH batch_balances USING COVERING INDEX idx_batch_balances_batch_qty (batch_id=? AND qty_on_hand>?)');
      // Each product's sums are made once, not once per tab.
      expect(plan, sql).not.toMatch(/CORRELATED|SCAN batches/);
    }
    expect(whole!.plan).toContain('SEARCH batches USING COVERING INDEX idx_batches_store_product_deleted_expiry (store_id=?)');
    // With no filter on the products' own columns, no product row is read either.
    expect(whole!.plan).toContain('SEARCH products USING COVERING INDEX idx_products_store_deleted_active_reorder (store_id=? AND deleted_at=? AND is_active=?)');
    expect(named!.plan).toContain('SEARCH batches USING COVERING INDEX idx_batches_store_product_deleted_expiry (store_id=? AND product_id=? AND deleted_at=?)');
  });

  it('reads the inventory tabs\' figures from the covering indexes, product by product', async () => {
    const watched = testContext(ctx.storeId, { clock: testClock(NOW), wrap: {} });
    for (const stockFilter of ['low', 'out', 'expiring'] as const) await countInventory(watched, { stockFilter });
    const plans = await explainStatements(ctx.driver, sentStatements(watched.driver));
    expect(plans).toHaveLength(3);
    for (const { sql, plan } of plans) {
      expect(plan, sql).toMatch(/SEARCH batches USING COVERING INDEX idx_batches_store_product_deleted_expiry \(store_id=\? AND product_id=\? AND deleted_at=\?/);
      expect(plan, sql).toContain('SEARCH batch_balances USING COVERING INDEX idx_batch_balances_batch_qty (batch_id=? AND qty_on_hand>?)');
      expect(plan, sql).not.toMatch(/SCAN batches|sqlite_autoindex_batch_balances/);
    }
  });
});
