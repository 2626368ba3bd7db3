// The pure parts of the sales reports: month slices, roll-ups and the order of accounts.
import { describe, expect, it } from 'vitest';

import { sortAccounts } from './collections_by_account';
import { dashboardExpiryDays } from './dashboard_summary';
import type { ProductSalesRow } from './product_sales';
import { monthSlices } from './profit_and_loss';
import { rollUp } from './sales_rollups';

const DAY_MS = 86_400_000;
const local = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime();

describe('monthSlices', () => {
  it.each([
    ['45 days over two months: two slices, the first from the period start', local(2026, 11, 10), 45, [['2026-11', local(2026, 11, 10), local(2026, 12, 1)], ['2026-12', local(2026, 12, 1), local(2026, 12, 25)]]],
    ['31 days: none', local(2026, 1, 1), 31, []],
    ['32 days from the first: the whole month, then one day', local(2026, 1, 1), 32, [['2026-01', local(2026, 1, 1), local(2026, 2, 1)], ['2026-02', local(2026, 2, 1), local(2026, 2, 2)]]],
    ['over the new year', local(2025, 12, 15), 40, [['2025-12', local(2025, 12, 15), local(2026, 1, 1)], ['2026-01', local(2026, 1, 1), local(2026, 1, 24)]]],
  ])('%s', (_name, from, count, expected) => {
    expect(monthSlices({ from, to: from + count * DAY_MS }).map((s) => [s.month, s.from, s.to])).toEqual(expected);
  });
});

const row = (over: Partial<ProductSalesRow>): ProductSalesRow => ({
  productId: 'p',
  name: 'P',
  strength: '',
  manufacturerId: '',
  manufacturer: '',
  categoryId: '',
  category: '',
  baseUnitName: 'Tablet',
  qtySold: 0,
  qtyReturned: 0,
  grossSales: 0,
  returns: 0,
  netSales: 0,
  cost: 0,
  profit: 0,
  marginPct: 0,
  invoices: 0,
  ...over,
});

describe('rollUp', () => {
  it('counts a product under each of its groups, so the groups can add up to more than the sales', () => {
    const rows = [row({ productId: 'a', netSales: 1_000, cost: 600, profit: 400, qtySold: 10 }), row({ productId: 'b', netSales: 3_000, cost: 1_000, profit: 2_000, qtySold: 5, qtyReturned: 1 })];
    const salts: Record<string, { key: string; label: string }[]> = {
      a: [{ key: 'para', label: 'Paracetamol' }, { key: 'caff', label: 'Caffeine' }],
      b: [{ key: 'para', label: 'Paracetamol' }],
    };
    expect(rollUp(rows, (r) => salts[r.productId])).toEqual([
      { key: 'para', label: 'Paracetamol', netSales: 4_000, cost: 1_600, profit: 2_400, marginPct: 60, qtySold: 15, qtyReturned: 1, products: 2 },
      { key: 'caff', label: 'Caffeine', netSales: 1_000, cost: 600, profit: 400, marginPct: 40, qtySold: 10, qtyReturned: 0, products: 1 },
    ]);
  });
});

describe('account order and the expiry window', () => {
  it('puts the customers’ accounts last whatever their net, the rest by net', () => {
    const rows = [{ accountId: 'a', net: 5 }, { accountId: null, net: 900 }, { accountId: 'b', net: 50 }, { accountId: 'c', net: -10 }];
    expect(sortAccounts(rows).map((r) => r.accountId)).toEqual(['b', 'a', 'c', null]);
  });

  it.each([[null, 90], [undefined, 90], [30, 90], [120, 120]])('alert days %s give %s', (days, expected) => {
    expect(dashboardExpiryDays(days)).toBe(expected);
  });
});
