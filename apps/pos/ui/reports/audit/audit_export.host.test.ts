// The audit log export opened in LibreOffice Calc: written by the real save_file, its sheet
// holds the time, the person ("System" for none), the counter, the action's title, the
// sentence (money in rupees, fallbacks where a value is missing) and the empty details column.
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { xlsxInLibreOffice } from '../../../../../e2e/support/spreadsheet_check.mjs';
import { exportWorkbook } from '../../backoffice';
import { sqlStep } from '../../data';
import { translate } from '../../i18n/i18n';
import { addUser, runSteps, startFrameHost, type FrameHost } from '../../test_support/frame_host';
import { seedStore } from '../../test_support/seeds';
import { auditColumns } from './audit_columns';
import { exportAudit } from './audit_log';

const t = (key: string, args?: Record<string, unknown>) => translate(key, args);
const at = (hour: number, minute: number) => new Date(2026, 11, 14, hour, minute).getTime();

describe('the audit log export in a spreadsheet program', () => {
  let fh: FrameHost;

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('opens with the expected cells', async () => {
    const ctx = await seedStore();
    const owner = await addUser(ctx, { name: 'Amna Raza', username: 'amna', role: 'owner', pin: '1111' });
    const audit = (id: string, createdAt: number, action: string, userId: string | null, details: string, deviceId: string | null) =>
      sqlStep(
        'INSERT INTO audit_log (id, store_id, user_id, action, details, device_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
        [id, ctx.storeId, userId, action, details, deviceId, createdAt],
      );
    await runSteps(ctx, [
      audit('a1', at(9, 5), 'sales.completed', owner.id, '{"invoiceNo":"INV-26-000001","total":1234550}', 'pc-1'),
      audit('a2', at(10, 30), 'expenses.cancelled', owner.id, '{"amount":5000}', 'pc-2'),
      audit('a3', at(11, 0), 'backup.linked', null, '{}', null),
      audit('a4', at(11, 15), 'sale.missed', owner.id, 'not json', 'pc-1'),
    ]);
    const counters: Record<string, string> = { 'pc-1': 'Front, left', 'pc-2': 'Back' };
    const rows = await exportAudit(ctx, { from: at(0, 0), to: at(23, 59) });
    const path = await exportWorkbook('Audit log', 'Audit log', auditColumns(t, (id) => (id === null ? t('reports.periods.beforeCounters') : counters[id])), rows);
    expect(path).toBe(join(fh.host.dirs.downloads, 'Audit log.xlsx'));

    const opened = await xlsxInLibreOffice([path!]);
    expect(opened[path!]).toEqual({
      'Audit log': [
        'When,User,Counter,Action,What happened,Details',
        '14-Dec-2026 11:15 AM,Amna Raza,"Front, left",sale.missed,sale.missed,',
        '14-Dec-2026 11:00 AM,System,Before counters,Cloud backup linked,Cloud backup linked,',
        '14-Dec-2026 10:30 AM,Amna Raza,Back,Expense cancelled,Expense cancelled,',
        '14-Dec-2026 09:05 AM,Amna Raza,"Front, left",Sale completed,"Amna Raza sold INV-26-000001 for Rs 12,346",',
        '',
      ].join('\n'),
    });
  }, 180_000);
});
