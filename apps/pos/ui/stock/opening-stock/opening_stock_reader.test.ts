// Reading opening-stock workbooks made with the spreadsheet library: which sheet and columns are
// taken, what a refused file names, how each kind of cell becomes a candidate row, and the files
// refused as a whole: no workbook, or over a size or row limit.
import type { CellValue } from 'exceljs';
import { describe, expect, it } from 'vitest';

import { loadSpreadsheetLibrary, XLSX_CONTENT_TYPE } from '../../kit/files/spreadsheet_library';
import { expiryOfMonth } from '../expiry';
import { zipBytes } from '../../test_support/zip_bytes';
import { OpeningStockFileError, readOpeningStockWorkbook, type OpeningStockFileProblem } from './opening_stock_reader';
import { MAX_WORKBOOK_DATA_ROWS, MAX_WORKBOOK_FILE_BYTES } from './workbook_limits';

type Sheet = { name: string; rows: CellValue[][] };

async function workbookBytes(headers: CellValue[]): Promise<Uint8Array<ArrayBuffer>> {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  workbook.addWorksheet('Stock').addRow(headers);
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

async function workbookFile(...sheets: Sheet[]): Promise<Blob> {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  for (const { name, rows } of sheets) {
    const sheet = workbook.addWorksheet(name);
    rows.forEach((values, r) => {
      values.forEach((value, c) => {
        if (value !== undefined) sheet.getCell(r + 1, c + 1).value = value;
      });
    });
  }
  return new Blob([await workbook.xlsx.writeBuffer()], { type: XLSX_CONTENT_TYPE });
}

const SHORT_HEADERS = ['Medicine', 'Base unit', 'Batch no', 'Expiry', 'Qty', 'MRP'];
const MARCH_2027 = expiryOfMonth(3, 2027);

describe('readOpeningStockWorkbook', () => {
  it('reads a sheet of the usual column names, defaulting what it has no column for', async () => {
    const file = await workbookFile({ name: 'Stock', rows: [SHORT_HEADERS, ['Panadol 500mg', 'tablet', 'b12', '03/2027', 5, 150]] });
    expect(await readOpeningStockWorkbook(file)).toEqual([
      {
        excelRow: 2,
        productName: 'Panadol 500mg',
        baseUnitName: 'tablet',
        packUnitName: 'tablet',
        packSize: 1,
        batchNo: 'b12',
        expiry: MARCH_2027,
        qty: 5,
        mrpPerPack: 15_000,
        tradePricePerPack: null,
      },
    ]);
  });

  it.each<[string, Sheet[], string[]]>([
    ['a sheet without MRP', [{ name: 'Stock', rows: [SHORT_HEADERS.slice(0, 5), ['Panadol', 'tablet', 'B1', '03/2027', 5]] }], ['MRP (Rs per strip or box)']],
    [
      'the sheet missing fewest, the earlier of two',
      [
        { name: 'Notes', rows: [['Product', 'Batch']] },
        { name: 'A', rows: [['Product', 'Base unit', 'Batch', 'Expiry', 'Qty']] },
        { name: 'B', rows: [['Product', 'Base unit', 'Batch', 'Expiry', 'MRP']] },
      ],
      ['MRP (Rs per strip or box)'],
    ],
    [
      'an empty workbook sheet',
      [{ name: 'Empty', rows: [] }],
      ['Product', 'Base unit', 'Batch', 'Expiry (MM/YYYY)', 'Quantity (strips or boxes)', 'MRP (Rs per strip or box)'],
    ],
  ])('refuses %s, naming the missing titles', async (_case, sheets, missing) => {
    const reading = readOpeningStockWorkbook(await workbookFile(...sheets));
    await expect(reading).rejects.toBeInstanceOf(OpeningStockFileError);
    await expect(reading).rejects.toMatchObject({ name: 'OpeningStockFileError', message: `Missing columns: ${missing.join(', ')}`, missingColumns: missing });
  });

  it('reads the first sheet that has every required column, by normalised headers', async () => {
    const notes = { name: 'Notes', rows: [['Read me first'], ['Prices are in rupees']] };
    const stock = {
      name: 'Opening stock',
      rows: [
        // Spacing and case do not matter; of "quantity" and "qty" the first name of the list
        // wins wherever it stands; of two "MRP" columns the later is read.
        ['  PRODUCT   name ', 'base unit', 'Pack unit', 'pack size', 'Batch Number', 'expiry (mm/yyyy)', 'Qty', 'Quantity', 'mrp', 'TP', ' MRP'],
        ['Brufen', 'tablet', 'strip', 10, 'x1', '3/2027', 1, 2, 99, 62.5, 87.5],
      ],
    };
    const [row] = await readOpeningStockWorkbook(await workbookFile(notes, stock));
    expect(row).toMatchObject({ productName: 'Brufen', packUnitName: 'strip', packSize: 10, batchNo: 'x1', qty: 2, mrpPerPack: 8_750, tradePricePerPack: 6_250 });
  });

  const TEMPLATE_HEADERS = [
    'Product',
    'Base unit',
    'Strip or box',
    'Pieces per strip or box',
    'Batch',
    'Expiry (MM/YYYY)',
    'Quantity (strips or boxes)',
    'MRP (Rs per strip or box)',
    'Trade price (Rs per strip or box)',
  ];
  type Cells = Partial<Record<'product' | 'base' | 'strip' | 'pieces' | 'batch' | 'expiry' | 'qty' | 'mrp' | 'trade', CellValue>>;
  const line = (cells: Cells): CellValue[] => [cells.product, cells.base, cells.strip, cells.pieces, cells.batch, cells.expiry, cells.qty, cells.mrp, cells.trade];
  const filled: Cells = { product: 'Panadol', base: 'tablet', strip: 'strip', pieces: 10, batch: 'B1', expiry: '03/2027', qty: 5, mrp: 150, trade: 120 };

  it.each<[string, Cells, Record<string, unknown>]>([
    ['expiry typed 3/2027', { expiry: '3/2027' }, { expiry: MARCH_2027 }],
    ['a date cell in March 2027', { expiry: new Date(Date.UTC(2027, 2, 14)) }, { expiry: MARCH_2027 }],
    ['month 13', { expiry: '13/2027' }, { expiry: Number.NaN }],
    ['month 0', { expiry: '0/2027' }, { expiry: Number.NaN }],
    ['a two-digit year', { expiry: '03/27' }, { expiry: Number.NaN }],
    ['an expiry typed as a number', { expiry: 46_100 }, { expiry: Number.NaN }],
    ['empty strip and pieces', { strip: null, pieces: null }, { packUnitName: 'tablet', packSize: 1 }],
    ['MRP 87.5 and trade price 0', { mrp: 87.5, trade: 0 }, { mrpPerPack: 8_750, tradePricePerPack: 0 }],
    ['a blank trade price', { trade: '  ' }, { tradePricePerPack: null }],
    ['numbers typed as text', { pieces: ' 10 ', qty: '5', mrp: '150.25' }, { packSize: 10, qty: 5, mrpPerPack: 15_025 }],
    ['words where numbers go', { pieces: 'ten', qty: 'five', mrp: 'Rs 150', trade: 'n/a' }, { packSize: Number.NaN, qty: Number.NaN, mrpPerPack: Number.NaN, tradePricePerPack: Number.NaN }],
    ['a batch typed as a number, a name with spaces', { batch: 12_345, product: '  Panadol  ' }, { batchNo: '12345', productName: 'Panadol' }],
    ['rich text', { product: { richText: [{ text: 'Pana' }, { font: { bold: true }, text: 'dol ' }] } }, { productName: 'Panadol' }],
    ['formulas, by their cached results', { qty: { formula: '2+3', result: 5 }, product: { formula: 'A9', result: 'Brufen' } }, { qty: 5, productName: 'Brufen' }],
    [
      'error values, read as empty and no number',
      { product: { error: '#DIV/0!' }, qty: { formula: '1/0', result: { error: '#DIV/0!' } }, pieces: { error: '#N/A' } },
      { productName: '', qty: Number.NaN, packSize: Number.NaN },
    ],
    ['a date cell where text goes', { batch: new Date(Date.UTC(2027, 2, 14)) }, { batchNo: '2027-03-14T00:00:00.000Z' }],
  ])('reads %s', async (_case, cells, expected) => {
    const file = await workbookFile({ name: 'Opening stock', rows: [TEMPLATE_HEADERS, line({ ...filled, ...cells })] });
    const [row] = await readOpeningStockWorkbook(file);
    expect(row).toMatchObject({ excelRow: 2, ...expected });
  });

  it('skips rows with nothing in the mapped columns, keeps one whose only cell is an error value', async () => {
    const rows: CellValue[][] = [
      [...TEMPLATE_HEADERS, 'Notes'],
      line(filled),
      [],
      [...line({ product: '   ' }), 'a note outside the columns'],
      line({ qty: { error: '#REF!' } }),
      [],
      line({ ...filled, batch: 'B2' }),
    ];
    const read = await readOpeningStockWorkbook(await workbookFile({ name: 'Opening stock', rows }));
    expect(read.map((row) => [row.excelRow, row.batchNo, row.qty])).toEqual([
      [2, 'B1', 5],
      [5, '', Number.NaN],
      [7, 'B2', 5],
    ]);
  });

  const refusal = (problem: OpeningStockFileProblem) => ({ name: 'OpeningStockFileError', problem, missingColumns: [] });

  it.each<[string, () => Promise<Blob>]>([
    ['an empty file', async () => new Blob([])],
    ['random bytes', async () => new Blob([Uint8Array.from({ length: 65_536 }, (_, i) => (i * 7919 + 13) % 251)])],
    ['a CSV file named .xlsx', async () => new Blob(['Product,Batch\nPanadol,B1\n'])],
    ['a workbook cut short', async () => new Blob([(await workbookBytes(SHORT_HEADERS)).subarray(0, 2_000)])],
    ['a zip whose workbook part is broken', async () => new Blob([zipBytes([{ name: 'xl/workbook.xml', data: '<workbook><sheets><sheet name=' }])])],
    ['a file of zeros at the size limit', async () => new Blob([new Uint8Array(MAX_WORKBOOK_FILE_BYTES)])],
  ])('refuses %s as no workbook', async (_case, file) => {
    await expect(readOpeningStockWorkbook(await file())).rejects.toMatchObject(refusal('unreadable'));
  });

  it('refuses a file over the size limit before reading it, and one whose directory declares too much', async () => {
    const over = new Blob([new Uint8Array(MAX_WORKBOOK_FILE_BYTES + 1)]);
    // Reading its bytes would fail: the size alone refuses it.
    over.arrayBuffer = () => Promise.reject(new Error('read'));
    await expect(readOpeningStockWorkbook(over)).rejects.toMatchObject(refusal('fileTooLarge'));
    const bomb = zipBytes([{ name: 'xl/worksheets/sheet1.xml', data: '<worksheet/>', deflate: true, declaredSize: 1.5 * 1024 ** 3 }]);
    await expect(readOpeningStockWorkbook(new Blob([bomb]))).rejects.toMatchObject(refusal('unpackedTooLarge'));
  });

  it('reads a sheet of 50,000 rows under its header and refuses one more', async () => {
    const { Workbook } = await loadSpreadsheetLibrary();
    const workbook = new Workbook();
    const sheet = workbook.addWorksheet('Stock');
    sheet.addRow(SHORT_HEADERS);
    // Numbers only, which the library writes far faster than text; the import would refuse them.
    for (let i = 1; i <= MAX_WORKBOOK_DATA_ROWS; i++) sheet.addRow([i, 1, i, 1, 1, 1]);
    const rows = await readOpeningStockWorkbook(new Blob([await workbook.xlsx.writeBuffer()]));
    expect([rows.length, rows.at(-1)?.excelRow, rows.at(-1)?.batchNo]).toEqual([50_000, 50_001, '50000']);
    sheet.addRow([0, 1, 0, 1, 1, 1]);
    await expect(readOpeningStockWorkbook(new Blob([await workbook.xlsx.writeBuffer()]))).rejects.toMatchObject(refusal('tooManyRows'));
  }, 120_000);
});
