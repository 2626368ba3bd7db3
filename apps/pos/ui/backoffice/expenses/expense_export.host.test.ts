// The expenses export opened in LibreOffice Calc: written by the real save_file into the test's
// Downloads, its one sheet shows the headers, whole rupees, the dates and each expense's status;
// a truncated copy is reported as not opened.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { xlsxInLibreOffice } from '../../../../../e2e/support/spreadsheet_check.mjs';
import { translate } from '../../i18n/i18n';
import type { Lookup } from '../../kit/translate/use_lookup';
import { addUser, startFrameHost, type FrameHost } from '../../test_support/frame_host';
import { seedPaymentAccount, seedStore } from '../../test_support/seeds';
import { exportWorkbook } from '../export/export_workbook';
import { activePaymentAccounts } from '../payment-accounts/payment_accounts';
import { expenseColumns } from './expense_columns';
import { listExpenseCategories, seedExpenseCategories } from './expense_categories';
import { localNoon } from './expense_input';
import { exportExpenses } from './expense_reads';
import { cancelExpense, recordExpense } from './expense_writes';

const t = ((key: string, args?: Record<string, unknown>) => translate(key, args)) as Lookup;

describe('the expenses export in a spreadsheet program', () => {
  let fh: FrameHost;

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('opens with the expected cells, and a cut-off file does not', async () => {
    const ctx = await seedStore();
    const owner = await addUser(ctx, { name: 'Amna Raza', username: 'amna', role: 'owner', pin: '1111' });
    await seedExpenseCategories(ctx);
    const category = async (name: string) => (await listExpenseCategories(ctx)).find((c) => c.name === name)!.id;
    const cashId = (await activePaymentAccounts(ctx)).find((a) => a.type === 'cash')!.id;
    const bankId = await seedPaymentAccount(ctx, { name: 'Meezan, Gulberg', type: 'bank' });
    await recordExpense(ctx, owner, { expenseDate: localNoon(2026, 12, 2), categoryId: await category('Rent'), amount: 12_345_600, paymentAccountId: bankId, note: 'December, shop' });
    const tea = await recordExpense(ctx, owner, { expenseDate: localNoon(2026, 12, 10), categoryId: await category('Tea & refreshments'), amount: 35_000, paymentAccountId: cashId });
    await cancelExpense(ctx, owner, tea.id, { reason: 'twice' });
    await recordExpense(ctx, owner, { expenseDate: localNoon(2026, 12, 14), categoryId: await category('Electricity'), amount: 100, paymentAccountId: cashId });

    const rows = await exportExpenses(ctx, { from: new Date(2026, 11, 1).getTime(), to: new Date(2026, 11, 15).getTime(), includeCancelled: true });
    const path = await exportWorkbook('Expenses', 'Expenses', expenseColumns(t), rows);
    expect(path).toBe(join(fh.host.dirs.downloads, 'Expenses.xlsx'));
    const cut = join(fh.host.dirs.downloads, 'Expenses cut.xlsx');
    const whole = readFileSync(path!);
    writeFileSync(cut, whole.subarray(0, Math.floor(whole.length / 2)));

    const opened = await xlsxInLibreOffice([path!, cut]);
    expect(opened[path!]).toEqual({
      Expenses: [
        'Date,Category,Amount,Paid from,Note,Recorded by,Status',
        '14-Dec-2026,Electricity,1,Cash,,Amna Raza,Active',
        '10-Dec-2026,Tea & refreshments,350,Cash,,Amna Raza,Cancelled',
        '02-Dec-2026,Rent,"123,456","Meezan, Gulberg","December, shop",Amna Raza,Active',
        '',
      ].join('\n'),
    });
    expect(opened[cut]).toEqual({});
  }, 180_000);
});
