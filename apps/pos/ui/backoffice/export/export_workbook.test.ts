// Workbooks built by the page and read back with the same library: the sheet name, the header,
// the cells by format, the widths and number formats, the footnote, and the name it is saved by.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands } from '../../data';
import { buildWorkbook, exportWorkbook, workbookFileName } from './export_workbook';
import type { ReportColumn } from './report_column';
import { sheetName } from './sheet_name';
import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';

async function readBack(bytes: Uint8Array) {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  await workbook.xlsx.load(Buffer.from(bytes) as unknown as ArrayBuffer);
  return workbook;
}

afterEach(() => vi.restoreAllMocks());

describe('sheet names', () => {
  const x30 = 'x'.repeat(30);
  it.each([
    ['40 characters', 'Sales by product for the week to 5 March', 'Sales by product for the week t'],
    ['empty', '', 'Report'],
    ['forbidden characters', 'A/B Traders: 1', 'A-B Traders- 1'],
    ['every forbidden character', 'a*b?c:d\\e/f[g]h', 'a-b-c-d-e-f-g-h'],
    ['an apostrophe as the 31st character', `${x30}'s statement`, x30],
    ['edge apostrophes', "'Quoted'", 'Quoted'],
    ['only apostrophes', "''", 'Report'],
    ['the reserved name', 'History', 'History-'],
    ['the reserved name in capitals', 'HISTORY', 'HISTORY-'],
    ['an emoji across the 31st unit', `${x30}😀 party`, x30],
    ['an emoji ending at the 31st unit', `${'x'.repeat(29)}😀 party`, `${'x'.repeat(29)}😀`],
  ])('%s', async (_case, title, expected) => {
    expect(sheetName(title)).toBe(expected);
    // The library takes the name and writes it as given.
    const workbook = await readBack(await buildWorkbook(title, [], []));
    expect(workbook.worksheets.map((sheet) => sheet.name)).toEqual([expected]);
  });
});

interface Sale {
  product: string | null;
  qty: number;
  paisa: number | null;
  at: number;
}

// 5 Mar 2025, 9:05 AM and 11:30 PM in Karachi (UTC+5), where the tests run.
const MORNING = Date.UTC(2025, 2, 5, 4, 5);
const NIGHT = Date.UTC(2025, 2, 5, 18, 30);

const columns: ReportColumn<Sale>[] = [
  { header: 'Product', value: (r) => r.product, width: 30 },
  { header: 'Qty', value: (r) => r.qty, format: 'number' },
  { header: 'Amount (Rs)', value: (r) => r.paisa, format: 'rs', total: true },
  { header: 'Unit price', value: (r) => r.paisa, format: 'paisa' },
  { header: 'Sold on', value: (r) => r.at, format: 'date' },
  { header: 'Last sold date, time', value: (r) => r.at, format: 'datetime' },
  { header: 'Note', value: () => 'screen only', screenOnly: true },
];

describe('buildWorkbook', () => {
  it('writes a bold frozen header, cells by format, widths, number formats and an italic footnote', async () => {
    const rows: Sale[] = [
      { product: 'Panadol 500mg', qty: 1234, paisa: 12_350, at: MORNING },
      { product: null, qty: 2, paisa: null, at: NIGHT },
    ];
    const workbook = await readBack(await buildWorkbook('Sales', columns, rows, 'Prices include tax'));
    const sheet = workbook.getWorksheet('Sales')!;

    expect(sheet.getRow(1).values).toEqual([undefined, 'Product', 'Qty', 'Amount (Rs)', 'Unit price', 'Sold on', 'Last sold date, time']);
    expect(sheet.getRow(1).getCell(1).font?.bold).toBe(true);
    expect(sheet.views[0]).toMatchObject({ state: 'frozen', ySplit: 1 });

    const first = sheet.getRow(2);
    expect([1, 2, 3, 4].map((c) => first.getCell(c).value)).toEqual(['Panadol 500mg', 1234, 124, 123.5]);
    // Dates hold the wall time the screen shows.
    expect((first.getCell(5).value as Date).toISOString()).toBe('2025-03-05T09:05:00.000Z');
    expect((sheet.getRow(3).getCell(6).value as Date).toISOString()).toBe('2025-03-05T23:30:00.000Z');
    // Null is an empty text, in a text column and in a money column alike.
    expect([1, 3, 4].map((c) => sheet.getRow(3).getCell(c).value)).toEqual(['', '', '']);

    expect([2, 3, 4, 5, 6].map((c) => first.getCell(c).numFmt)).toEqual([
      undefined,
      '#,##0',
      '#,##0.00',
      'dd-mmm-yyyy',
      'dd-mmm-yyyy hh:mm AM/PM',
    ]);
    // A given width; "Qty" gets the least; a 20-character header gets 24.
    expect([1, 2, 6].map((c) => sheet.getColumn(c).width)).toEqual([30, 12, 24]);
    expect(sheet.columnCount).toBe(6);

    expect(sheet.getRow(4).cellCount).toBe(0);
    const note = sheet.getRow(5).getCell(1);
    expect(note.value).toBe('Prices include tax');
    expect(note.font?.italic).toBe(true);
    expect(sheet.rowCount).toBe(5);
  });

  it('has no footnote rows without a footnote', async () => {
    const workbook = await readBack(await buildWorkbook('Sales', columns, [{ product: 'A', qty: 1, paisa: 50, at: MORNING }]));
    expect(workbook.worksheets[0].rowCount).toBe(2);
  });
});

describe('exportWorkbook', () => {
  it.each([
    ['Sales 1/2/2025', 'Sales 1/2/2025.xlsx'],
    ['Sales.xlsx', 'Sales.xlsx'],
    ['Sales.XLSX', 'Sales.XLSX'],
    ['Sales.xlsx.old', 'Sales.xlsx.old.xlsx'],
  ])('saves %s as %s', (given, saved) => {
    expect(workbookFileName(given)).toBe(saved);
  });

  it('hands the workbook bytes to the save command with ".xlsx" appended once', async () => {
    const save = vi.spyOn(nativeCommands, 'saveFile').mockResolvedValue(null);
    await expect(exportWorkbook('Customers', 'Customers', columns, [])).resolves.toBeNull();
    expect(save).toHaveBeenCalledTimes(1);
    const [name, bytes] = save.mock.calls[0];
    expect(name).toBe('Customers.xlsx');
    const workbook = await readBack(new Uint8Array(bytes));
    expect(workbook.getWorksheet('Customers')?.getRow(1).getCell(1).value).toBe('Product');
  });
});
