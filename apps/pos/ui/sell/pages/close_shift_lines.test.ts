import { describe, expect, it } from 'vitest';

import { translate } from '../../i18n/i18n';
import type { ShiftSummary } from '../shifts/shift_summary';
import { closeShiftLines, drawerDifferenceText } from './close_shift_lines';

const account = (name: string, isCash: boolean, net: number) => ({
  accountId: name,
  name,
  isCash,
  sales: net,
  collections: 0,
  refunds: 0,
  expenses: 0,
  net,
});

function summary(changes: Partial<ShiftSummary>): ShiftSummary {
  return {
    shift: { openingCash: 200_000 } as ShiftSummary['shift'],
    userName: 'Sara',
    saleCount: 3,
    salesTotal: 1_250_000,
    creditSales: 0,
    accounts: [account('Cash', true, 500_000)],
    expensesTotal: 0,
    expenses: [],
    expectedCash: 700_000,
    ...changes,
  };
}

describe('close shift figures', () => {
  it.each<[string, Partial<ShiftSummary>, [string, string][]]>([
    [
      'cash only, nothing on credit or spent',
      {},
      [
        ['Sales', '3 · Rs 12,500'],
        ['Opening cash', 'Rs 2,000'],
        ['Cash taken', 'Rs 5,000'],
        ['Expected cash in drawer', 'Rs 7,000'],
      ],
    ],
    [
      'a card account by its name, credit sales and expenses',
      {
        accounts: [account('Cash', true, -30_000), account('Card machine', false, 20_000)],
        creditSales: 30_000,
        expensesTotal: 30_000,
        expectedCash: 170_000,
      },
      [
        ['Sales', '3 · Rs 12,500'],
        ['Opening cash', 'Rs 2,000'],
        ['Cash taken', '\u2212Rs 300'],
        ['Card machine', 'Rs 200'],
        ['On customer accounts', 'Rs 300'],
        ['Expenses from drawer', 'Rs 300'],
        ['Expected cash in drawer', 'Rs 1,700'],
      ],
    ],
  ])('%s', (_name, changes, want) => {
    expect(closeShiftLines(summary(changes), translate).map((l) => [l.label, l.value])).toEqual(want);
  });

  it.each([
    [670_000, 'The drawer balances.'],
    [680_000, 'Rs 100 over'],
    [665_000, 'Rs 50 short'],
  ])('counted %d against Rs 6,700 expected reads "%s"', (counted, want) => {
    expect(drawerDifferenceText(counted, 670_000, translate)).toBe(want);
  });
});
