// The pure parts of the sales reports: month slices, roll-ups, the order of accounts, the
// statement's lines and the dashboard's low-stock text.
import { describe, expect, it } from 'vitest';

import { translate } from '../../i18n/i18n';
import type { Lookup } from '../../kit/translate/use_lookup';
import { sortAccounts } from './collections_by_account';
import { dashboardExpiryDays, type LowStockRow } from './dashboard_summary';
import { lowStockText } from './low_stock_text';
import type { ProductSalesRow } from './product_sales';
import { monthSlices, type ProfitAndLoss } from './profit_and_loss';
import { rollUp } from './sales_rollups';
import { marginText, statementLines } from './statement_lines';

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

describe('statement lines', () => {
  const t = ((key: string, args?: Record<string, unknown>) => translate(key, args)) as Lookup;
  const pl = (over: Partial<ProfitAndLoss>): ProfitAndLoss => ({
    netSales: 150_000,
    cost: 90_000,
    grossProfit: 60_000,
    grossMarginPct: 40,
    writeoffs: 0,
    stockAdjustments: 0,
    expensesByCategory: [{ categoryName: 'Rent', total: 20_000 }],
    expenses: 20_000,
    netProfit: 40_000,
    netMarginPct: 26.67,
    ...over,
  });

  it.each([
    ['no hand adjustment: its line left out', pl({}), ['|Net sales (after returns)|150000', '−|Cost of medicines sold|-90000', '=|Gross profit|60000|40.0% margin', '−|Stock written off (expired / damaged, at cost)|0', '−|Rent|-20000', '=|Total expenses|-20000', '=|Net profit|40000|26.7% margin']],
    ['stock added by hand: a negative deduction', pl({ stockAdjustments: -15, netProfit: 40_015 }), ['|Net sales (after returns)|150000', '−|Cost of medicines sold|-90000', '=|Gross profit|60000|40.0% margin', '−|Stock written off (expired / damaged, at cost)|0', '−|Stock adjusted by hand (removed less added, at cost)|15', '−|Rent|-20000', '=|Total expenses|-20000', '=|Net profit|40015|26.7% margin']],
  ])('%s', (_name, statement, expected) => {
    const shown = statementLines(statement, t).map((line) =>
      [line.mark, line.label, line.amount, ...(line.marginPct === undefined ? [] : [t('reports.pnl.margin', { margin: marginText(line.marginPct) })])].join('|'),
    );
    expect(shown).toEqual(expected);
  });
});

describe('lowStockText', () => {
  const low = (over: Partial<LowStockRow>): LowStockRow => ({ productId: 'p', name: 'P', strength: '', baseUnitName: 'Tablet', qtyOnHand: 20, reorderLevel: 50, buyUnit: null, ...over });
  it.each([
    ['in the buying unit, to one decimal', low({ buyUnit: { name: 'Box', factor: 30 } }), '0.7 / 1.7 Box'],
    ['no buying unit: the base unit', low({}), '20 / 50 Tablet'],
    ['a buying unit of one: the base unit', low({ buyUnit: { name: 'Tablet', factor: 1 } }), '20 / 50 Tablet'],
  ])('%s', (_name, row, expected) => {
    expect(lowStockText(row)).toBe(expected);
  });
});
