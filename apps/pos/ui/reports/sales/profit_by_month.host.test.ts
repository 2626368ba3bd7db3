// The month-by-month statement on a generated year of sales, returns, write-offs, adjustments
// and expenses: read once month by month, it answers what the whole period's statement and each
// month's statement read on their own answer, for periods of whole months, periods that start
// and end inside a month, and one of a month or less.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { Period } from '../../backoffice';
import { type FrameHost, type TestContext } from '../../test_support/frame_host';
import { openPlanStore } from '../../test_support/query_plans';
import { monthSlices, profitAndLoss, profitAndLossByMonth } from './profit_and_loss';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const DAY = 86_400_000;

describe('the profit and loss statement month by month', () => {
  let fh: FrameHost;
  let ctx: TestContext;

  beforeAll(async () => {
    ({ fh, ctx } = await openPlanStore(NOW, 31, {
      products: 40,
      batches: 120,
      movements: 1_500,
      sales: 600,
      customers: { customers: 10, ledger: 40 },
      documents: { saleReturns: 60, supplierPayments: 10, expenses: 40, missedSales: 0, supplierReturns: 0 },
    }));
  }, 180_000);
  afterAll(async () => {
    await fh?.stop();
  });

  it('answers as the whole period and each month read on their own', async () => {
    const periods: [string, Period][] = [
      ['the year to now', { from: new Date(2026, 0, 1).getTime(), to: NOW }],
      ['from inside one month to inside another', { from: new Date(2026, 2, 17, 15).getTime(), to: new Date(2026, 8, 3, 9).getTime() }],
      ['two whole months', { from: new Date(2026, 9, 1).getTime(), to: new Date(2026, 11, 1).getTime() }],
      ['a month or less', { from: NOW - 30 * DAY, to: NOW }],
    ];
    let sold = 0;
    for (const [name, period] of periods) {
      const plain = {
        period,
        totals: await profitAndLoss(ctx, period),
        months: await Promise.all(monthSlices(period).map(async ({ month, ...slice }) => ({ month, ...(await profitAndLoss(ctx, slice)) }))),
      };
      expect(await profitAndLossByMonth(ctx, period), name).toEqual(plain);
      sold += plain.totals.netSales;
    }
    expect(sold).toBeGreaterThan(0);
  });
});
