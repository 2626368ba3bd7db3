// The profit and loss statement exported and opened in LibreOffice Calc: written by the real
// save_file into the test's Downloads, its sheet holds the lines with their signed whole-rupee
// amounts, the screen's marks and margins left out.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { join } from 'node:path';

import { xlsxInLibreOffice } from '../../../../../e2e/support/spreadsheet_check.mjs';
import { activePaymentAccounts, exportWorkbook, listExpenseCategories, localNoon, periodLabel, periodRange, recordExpense, seedExpenseCategories } from '../../backoffice';
import { translate } from '../../i18n/i18n';
import type { Lookup } from '../../kit/translate/use_lookup';
import { adjustStock } from '../../stock';
import { startFrameHost, type FrameHost } from '../../test_support/frame_host';
import { seedSale } from '../../test_support/sale_fixtures';
import { seedBatch, seedProduct, seedStore, seedUser } from '../../test_support/seeds';
import { profitAndLoss } from './profit_and_loss';
import { statementColumns, statementLines } from './statement_lines';

const t = ((key: string, args?: Record<string, unknown>) => translate(key, args)) as Lookup;
const rs = (rupees: number) => rupees * 100;

describe('the profit and loss statement in a spreadsheet program', () => {
  let fh: FrameHost;

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('opens with each line and its signed amount in whole rupees', async () => {
    const ctx = await seedStore();
    const owner = await seedUser(ctx, { username: 'amna', name: 'Amna', role: 'owner', pin: '1111' });
    const product = await seedProduct(ctx, { name: 'Panadol' });
    const batch = await seedBatch(ctx, { product, unitCostBase: rs(90) * 10_000, qty: 20 });
    // Ten tablets sold for Rs 1,500 that cost Rs 900; two lost at the count (Rs 180).
    await seedSale(ctx, { cashierId: owner.id, lines: [{ lineGroup: 1, productId: product.id, batchId: batch.id, unitId: product.units[0].id, qtyBase: 10, amount: rs(1_500), unitCostBase: batch.unitCostBase }] });
    await adjustStock(ctx, owner, { batchId: batch.id, qtyBase: -2, reason: 'Missing at count' });
    await seedExpenseCategories(ctx);
    const category = async (name: string) => (await listExpenseCategories(ctx)).find((c) => c.name === name)!.id;
    const cash = (await activePaymentAccounts(ctx)).find((a) => a.type === 'cash')!.id;
    await recordExpense(ctx, owner, { expenseDate: localNoon(2026, 12, 14), categoryId: await category('Rent'), amount: rs(12_000), paymentAccountId: cash });
    await recordExpense(ctx, owner, { expenseDate: localNoon(2026, 12, 14), categoryId: await category('Electricity'), amount: rs(2_500), paymentAccountId: cash });

    const period = periodRange('today', ctx.clock.now());
    const title = t('reports.pnl.title');
    const lines = statementLines(await profitAndLoss(ctx, period), t);
    const columns = statementColumns(t).filter((column) => column.screenOnly !== true);
    const path = await exportWorkbook(`${title} ${periodLabel(period)}`, title, columns, lines);
    expect(path).toBe(join(fh.host.dirs.downloads, 'Profit & Loss statement 14 Dec 2026.xlsx'));

    const opened = await xlsxInLibreOffice([path!]);
    expect(opened[path!]).toEqual({
      'Profit & Loss statement': [
        'Line,Amount',
        'Net sales (after returns),"1,500"',
        'Cost of medicines sold,-900',
        'Gross profit,600',
        '"Stock written off (expired / damaged, at cost)",0',
        '"Stock adjusted by hand (removed less added, at cost)",-180',
        'Rent,"-12,000"',
        'Electricity,"-2,500"',
        'Total expenses,"-14,500"',
        'Net profit,"-14,080"',
        '',
      ].join('\n'),
    });
  }, 180_000);
});
