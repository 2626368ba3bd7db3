// The bench-store generator on a small store: exactly the sizes asked for, every movement
// adding up to its batch's balance, the till's open shift, and the same seed writing the same plans again.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { createQueryBuilder, type NativeDriver } from '../../data';
import { startFrameHost, testClock, testContext, type FrameHost } from '../frame_host';
import { seedStore } from '../seeds';
import { wrapDriver } from '../wrap_driver';
import type { BenchStoreOptions } from './bench_store_options';
import { generateBenchStore } from './generation';
import { TILL_PRODUCTS } from './till_section';

const OPTIONS: BenchStoreOptions = {
  version: 1,
  seed: 7,
  now: Date.UTC(2026, 11, 14, 8, 0, 0),
  sizes: { products: 40, batches: 100, movements: 1_500 },
};

describe('bench store generator', () => {
  let frame: FrameHost;
  beforeAll(async () => {
    frame = await startFrameHost();
  });
  afterAll(() => frame.stop());

  it('makes the sizes asked for, every balance the sum of its movements', async () => {
    const ctx = await seedStore({ clock: testClock(OPTIONS.now) });
    const facts = await generateBenchStore(ctx, { ...OPTIONS, sizes: { ...OPTIONS.sizes, sales: 30, customers: { customers: 30, ledger: 150 }, suppliers: { suppliers: 100, ledger: 400 } } }, () => {});
    const all = async (sql: string) => (await ctx.driver.query(sql, [], 'all')).rows as unknown[][];

    // The till's products come on top, each with one batch and its opening.
    expect(await all('SELECT (SELECT count(*) FROM products), (SELECT count(*) FROM batches), (SELECT count(*) FROM stock_movements)')).toEqual([
      [40 + TILL_PRODUCTS, 100 + TILL_PRODUCTS, 1_500 + TILL_PRODUCTS],
    ]);
    expect(await all('SELECT user_id FROM shifts WHERE closed_at IS NULL')).toEqual([[facts.till.cashier.id]]);
    // The earlier sales, numbered in order with every line and payment adding up to the bill, none on the day of now.
    expect(
      await all(`SELECT count(*), count(DISTINCT invoice_no), max(created_at) < ${OPTIONS.now - 86_400_000},
        sum(total = (SELECT sum(line_total) FROM sale_lines l WHERE l.sale_id = s.id) AND total = (SELECT sum(amount) FROM sale_payments p WHERE p.sale_id = s.id))
        FROM sales s`),
    ).toEqual([[30, 30, 1, 30]]);
    // The customers, under names unique as the form requires, and exactly the entries asked for:
    // at most one opening each, nothing before its customer was added or on the day of now, every
    // payment entry with its payment row.
    const [[customers, names, entries, doubleOpenings, misplaced, paymentEntries, matched, payments]] = await all(
      `SELECT (SELECT count(*) FROM customers), (SELECT count(DISTINCT lower(name)) FROM customers),
        (SELECT count(*) FROM customer_ledger),
        (SELECT count(*) FROM (SELECT customer_id FROM customer_ledger WHERE ref_type = 'opening_balance' GROUP BY customer_id HAVING count(*) > 1)),
        (SELECT count(*) FROM customer_ledger l JOIN customers c ON c.id = l.customer_id
          WHERE l.created_at < c.created_at OR l.created_at >= ${OPTIONS.now - 86_400_000}),
        (SELECT count(*) FROM customer_ledger WHERE type = 'payment'),
        (SELECT count(*) FROM customer_ledger l JOIN customer_payments p ON p.id = l.ref_id AND p.amount = -l.amount AND p.customer_id = l.customer_id
          WHERE l.type = 'payment'),
        (SELECT count(*) FROM customer_payments)`,
    );
    expect({ customers, names, entries, doubleOpenings, misplaced }).toEqual({ customers: 30, names: 30, entries: 150, doubleOpenings: 0, misplaced: 0 });
    expect(paymentEntries).toBeGreaterThan(0);
    expect([matched, payments]).toEqual([paymentEntries, paymentEntries]);
    // The suppliers the same way: the stock sections' distributors and the rest, exactly the
    // entries asked for, every payment or refund entry with its payment row of the opposite sign.
    const [[suppliers, supplierNames, supplierEntries, supplierDoubles, supplierMisplaced, moneyEntries, moneyMatched, moneyRows]] = await all(
      `SELECT (SELECT count(*) FROM suppliers), (SELECT count(DISTINCT lower(name)) FROM suppliers),
        (SELECT count(*) FROM supplier_ledger),
        (SELECT count(*) FROM (SELECT supplier_id FROM supplier_ledger WHERE ref_type = 'opening_balance' GROUP BY supplier_id HAVING count(*) > 1)),
        (SELECT count(*) FROM supplier_ledger l JOIN suppliers s ON s.id = l.supplier_id
          WHERE l.created_at < s.created_at OR l.created_at >= ${OPTIONS.now - 86_400_000}),
        (SELECT count(*) FROM supplier_ledger WHERE type = 'payment'),
        (SELECT count(*) FROM supplier_ledger l JOIN supplier_payments p ON p.id = l.ref_id AND p.amount = -l.amount AND p.supplier_id = l.supplier_id
          WHERE l.type = 'payment'),
        (SELECT count(*) FROM supplier_payments)`,
    );
    expect({ suppliers, supplierNames, supplierEntries, supplierDoubles, supplierMisplaced }).toEqual({
      suppliers: 100,
      supplierNames: 100,
      supplierEntries: 400,
      supplierDoubles: 0,
      supplierMisplaced: 0,
    });
    expect(moneyEntries).toBeGreaterThan(0);
    expect([moneyMatched, moneyRows]).toEqual([moneyEntries, moneyEntries]);
    const balances = await all(
      `SELECT b.id, coalesce(bb.qty_on_hand, 0), (SELECT coalesce(sum(qty_base), 0) FROM stock_movements m WHERE m.batch_id = b.id)
       FROM batches b LEFT JOIN batch_balances bb ON bb.batch_id = b.id`,
    );
    expect(balances.filter(([, onHand, sum]) => onHand !== sum)).toEqual([]);
    expect((await all('SELECT DISTINCT type FROM stock_movements')).length).toBeGreaterThanOrEqual(5);
    const perProduct = await all('SELECT product_id, count(*) FROM stock_movements GROUP BY product_id ORDER BY 2 DESC');
    expect(perProduct).toContainEqual([facts.busiestProductId, perProduct[0][1]]);
  });

  it('writes the same plans for the same seed, and others for another', async () => {
    const plansOf = async (options: BenchStoreOptions) => {
      const standIn: NativeDriver = {
        query: async () => ({}),
        batch: async (steps) => ({ changes: steps.map(() => 1) }),
      };
      const recorder = wrapDriver(standIn);
      const ctx = testContext('store-generated', { clock: testClock(options.now) });
      ctx.driver = recorder;
      ctx.db = createQueryBuilder(recorder);
      ctx.hasher = { hash: async (secret) => `hash of ${secret}`, verify: async () => true };
      const facts = await generateBenchStore(ctx, options, () => {});
      return { facts, calls: recorder.calls };
    };
    const first = await plansOf(OPTIONS);
    expect(first.calls.length).toBeGreaterThan(0);
    expect(await plansOf(OPTIONS)).toEqual(first);
    expect((await plansOf({ ...OPTIONS, seed: 8 })).calls).not.toEqual(first.calls);
  });
});
