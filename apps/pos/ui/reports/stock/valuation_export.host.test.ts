// The stock valuation's workbook, written by the real save_file and opened in LibreOffice: the
// columns, whole rupees and the in-transit footnote.
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { xlsxInLibreOffice } from '../../../../../e2e/support/spreadsheet_check.mjs';
import { exportWorkbook } from '../../backoffice';
import { queryStep } from '../../data';
import { stockTransfers } from '../../data/schema';
import { translate } from '../../i18n/i18n';
import { formatRupees } from '../../kit/format';
import type { Lookup } from '../../kit/translate/use_lookup';
import { DAY_MS } from '../../stock';
import { seedManufacturer } from '../../test_support/catalogue_seeds';
import { runSteps, startFrameHost, type FrameHost } from '../../test_support/frame_host';
import { seedBatch, seedProduct, seedStore } from '../../test_support/seeds';
import { stockInTransit } from '../../transfers';
import { valuationColumns } from './stock_columns';
import { stockValuation } from './stock_valuation';

const t = ((key: string, args?: Record<string, unknown>) => translate(key, args)) as Lookup;

describe('the stock valuation in a spreadsheet program', () => {
  let fh: FrameHost;

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('opens with the expected cells and the in-transit footnote', async () => {
    const ctx = await seedStore();
    const now = ctx.clock.now();
    const maker = await seedManufacturer(ctx, 'Getz, Karachi');
    const units = [{ name: 'Tablet', factor: 1 }, { name: 'Strip', factor: 10 }];
    const risek = await seedProduct(ctx, { name: 'Risek', strength: '20mg', manufacturerId: maker, units });
    await seedBatch(ctx, { product: risek, packUnit: risek.units[1], qty: 1_250, unitCostBase: 12_345_678, mrpPerPack: 45_050 });
    await seedBatch(ctx, { product: risek, qty: 40, unitCostBase: 12_000_000, mrpPerPack: 4_500, expiry: now - 3 * DAY_MS });
    const ors = await seedProduct(ctx, { name: 'ORS sachet', units: [{ name: 'Sachet', factor: 1 }] });
    await seedBatch(ctx, { product: ors, qty: 3, unitCostBase: 250_000, mrpPerPack: 3_000 });
    await runSteps(ctx, [
      queryStep(
        ctx.db.insert(stockTransfers).values({
          id: 'tr-1',
          storeId: ctx.storeId,
          transferNo: 'TR-1',
          toStoreId: 'branch-2',
          status: 'sent',
          totalCost: 1_234_550,
          createdBy: 'user-1',
          createdAt: now,
          updatedAt: now,
        }),
      ),
    ]);

    const rows = await stockValuation(ctx);
    const footnote = t('reports.stock.inTransit', { amount: formatRupees((await stockInTransit(ctx)).cost) });
    const title = t('reports.stock.title');
    const path = await exportWorkbook(`${title} ${t('reports.stock.asOfNow')}`, title, valuationColumns(t), rows, footnote);
    expect(path).toBe(join(fh.host.dirs.downloads, 'Stock valuation As of now.xlsx'));

    const opened = await xlsxInLibreOffice([path!]);
    expect(opened[path!]).toEqual({
      'Stock valuation': [
        'Medicine,Company,On hand,Unit,Expired,At cost,At MRP',
        // 3 × 250,000 / 10,000 = 75 paisa shows as Rs 1; 3 sachets at Rs 30.
        'ORS sachet,,3,Sachet,0,1,90',
        // Cost 1,591,209.75 paisa; MRP 1,250 × 4,505 + 40 × 4,500 = 5,811,250 paisa, halves up.
        'Risek 20mg,"Getz, Karachi",1290,Tablet,40,"15,912","58,113"',
        ',,,,,,',
        '"In transit to other branches: Rs 12,346 at cost, not counted above until the other branch receives it.",,,,,,',
        '',
      ].join('\n'),
    });
  }, 180_000);
});
