// The opening-stock template built and read back with the spreadsheet library: its sheets, the
// styled header with notes, the checks and tips of its 500 rows, the choice lists, the
// instructions word for word, and a filled copy read by the reader.
import type { Workbook } from 'exceljs';
import { beforeAll, describe, expect, it } from 'vitest';

import { loadSpreadsheetLibrary, XLSX_CONTENT_TYPE } from '../../kit/files/spreadsheet_library';
import { expiryOfMonth } from '../expiry';
import { OPENING_STOCK_COLUMNS } from './opening_stock_columns';
import { readOpeningStockWorkbook } from './opening_stock_reader';
import { buildOpeningStockTemplate } from './opening_stock_template';

const NOW = Date.UTC(2026, 5, 15, 9);

const TIPS = [
  'The medicine name, e.g. Panadol 500mg. Rows with the same name become one product.',
  'The smallest piece you sell: tablet, capsule, bottle... Pick from the list.',
  'What you count the stock in: strip or box. Pick from the list. Leave blank if you only sell single pieces.',
  'How many single pieces are in one strip or box, e.g. 10 tablets in a strip. Pick or type a number. Leave blank for 1.',
  'The batch number printed on the strip or box. Every batch of a medicine needs its own row.',
  'Month and year the batch expires. Pick from the list or type it like 03/2027.',
  'How many STRIPS or BOXES you have, not single pieces. 5 strips of 10 tablets = 5.',
  'The retail price printed on ONE strip or box, in rupees, e.g. 150.',
  'What you paid for ONE strip or box, in rupees. Optional, but without it profit reports read too high.',
];
const REQUIRED = [true, true, false, false, true, true, true, true, false];

async function load(blob: Blob): Promise<Workbook> {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  await workbook.xlsx.load(await blob.arrayBuffer());
  return workbook;
}

const noteText = (note: unknown) =>
  typeof note === 'string' ? note : (note as { texts: { text: string }[] }).texts.map((run) => run.text).join('');

describe('the opening-stock template', () => {
  let blob: Blob;
  let workbook: Workbook;
  beforeAll(async () => {
    blob = await buildOpeningStockTemplate(NOW);
    workbook = await load(blob);
  });

  it('is an .xlsx blob of three sheets, the lists hidden', () => {
    expect(blob.type).toBe(XLSX_CONTENT_TYPE);
    expect(workbook.worksheets.map((sheet) => [sheet.name, sheet.state])).toEqual([
      ['Opening stock', 'visible'],
      ['Instructions', 'visible'],
      ['Lists', 'hidden'],
    ]);
  });

  it('holds the choice lists in the rows the pick lists point at, the expiry months from January of last year', () => {
    const lists = workbook.getWorksheet('Lists')!;
    /** Column `letter` from row 1 down to the first empty cell. */
    const column = (letter: string) => {
      const values: unknown[] = [];
      for (let row = 1; lists.getCell(`${letter}${row}`).value !== null; row++) values.push(lists.getCell(`${letter}${row}`).value);
      return values;
    };
    // Rows 2 to 11, 2 to 6, 2 to 22 and 2 to 145, as the checks of the entry sheet say.
    expect(column('A')).toEqual(['Base units', 'tablet', 'capsule', 'bottle', 'tube', 'vial', 'ampoule', 'sachet', 'piece', 'jar', 'suppository']);
    expect(column('B')).toEqual(['Strip or box', 'strip', 'box', 'bottle', 'tube', 'vial']);
    expect(column('C')).toEqual(['Pieces per strip or box', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 20, 24, 25, 28, 30, 50, 60, 100]);
    const months = column('D');
    expect(months).toHaveLength(145);
    expect([months[0], months[1], months[2], months[13], months[144]]).toEqual(['Expiry months', '01/2025', '02/2025', '01/2026', '12/2036']);
  });

  it('styles the header row with a note per column, sizes the columns and freezes the header', () => {
    const sheet = workbook.getWorksheet('Opening stock')!;
    const header = sheet.getRow(1);
    expect(header.height).toBe(34);
    expect(sheet.views).toEqual([expect.objectContaining({ state: 'frozen', ySplit: 1 })]);
    expect(OPENING_STOCK_COLUMNS.map((_, c) => sheet.getColumn(c + 1).width)).toEqual([34, 14, 14, 12, 16, 18, 18, 20, 24]);
    OPENING_STOCK_COLUMNS.forEach((title, c) => {
      const cell = header.getCell(c + 1);
      expect(cell.value).toBe(title);
      expect(cell.alignment).toEqual({ horizontal: 'center', vertical: 'middle', wrapText: true });
      expect(cell.font).toMatchObject({ bold: true, color: { argb: 'FFFFFFFF' } });
      expect(cell.fill).toMatchObject({ type: 'pattern', pattern: 'solid', fgColor: { argb: REQUIRED[c] ? 'FF1F2937' : 'FF6B7280' } });
      expect(noteText(cell.note)).toBe(`${REQUIRED[c] ? 'Required' : 'Optional'}. ${TIPS[c]}`);
    });
  });

  it('checks rows 2 to 501 with a tip on each, and formats names, batches, expiries and prices', () => {
    const sheet = workbook.getWorksheet('Opening stock')!;
    const notListed = { errorStyle: 'warning', errorTitle: 'Not in the list', error: 'This is not one of the usual choices. Keep it anyway?' };
    const checkNumber = { errorStyle: 'stop', errorTitle: 'Check this number' };
    const expected = [
      { type: 'textLength', operator: 'between', formulae: [1, 120], errorStyle: 'stop', errorTitle: 'Too long', error: 'Use a name of up to 120 letters.' },
      { type: 'list', formulae: ['Lists!$A$2:$A$11'], ...notListed },
      { type: 'list', formulae: ['Lists!$B$2:$B$6'], ...notListed },
      { type: 'list', formulae: ['Lists!$C$2:$C$22'], ...notListed },
      { type: 'textLength', operator: 'between', formulae: [1, 40], errorStyle: 'stop', errorTitle: 'Too long', error: 'A batch number is up to 40 characters.' },
      { type: 'list', formulae: ['Lists!$D$2:$D$145'], ...notListed },
      { type: 'whole', operator: 'greaterThanOrEqual', formulae: [1], ...checkNumber, error: 'Type a whole number of strips or boxes, 1 or more.' },
      { type: 'decimal', operator: 'greaterThanOrEqual', formulae: [0], ...checkNumber, error: 'Type the price in rupees, for example 150 or 87.5.' },
      { type: 'decimal', operator: 'greaterThanOrEqual', formulae: [0], ...checkNumber, error: 'Type the price in rupees, for example 120 or 62.5.' },
    ];
    expected.forEach((check, c) => {
      for (const row of [2, 501]) {
        expect(sheet.getCell(row, c + 1).dataValidation, `column ${c + 1} row ${row}`).toEqual({
          ...check,
          allowBlank: true,
          showInputMessage: true,
          promptTitle: 'Tip',
          prompt: TIPS[c],
          showErrorMessage: true,
        });
      }
      expect(sheet.getCell(1, c + 1).dataValidation).toBeUndefined();
      expect(sheet.getCell(502, c + 1).dataValidation).toBeUndefined();
    });
    const formats = OPENING_STOCK_COLUMNS.map((_, c) => sheet.getColumn(c + 1).numFmt);
    expect(formats).toEqual(['@', undefined, undefined, undefined, '@', '@', undefined, '0.00', '0.00']);
  });

  it('explains itself on the instructions sheet, word for word', () => {
    const sheet = workbook.getWorksheet('Instructions')!;
    expect([sheet.getColumn(1).width, sheet.getColumn(2).width]).toEqual([30, 95]);
    expect(sheet.getCell('A1').value).toBe('How to fill in the opening stock');
    expect(sheet.getCell('A1').font).toMatchObject({ bold: true, size: 14 });
    const steps = [3, 4, 5, 6, 7].map((row) => {
      const cell = sheet.getCell(`A${row}`);
      expect(sheet.getCell(`B${row}`).isMerged, `row ${row} merged`).toBe(true);
      expect(cell.alignment).toMatchObject({ wrapText: true, vertical: 'top' });
      return cell.value;
    });
    expect(steps).toEqual([
      '1. Go to the "Opening stock" sheet. Type one row for each batch of each medicine.',
      '2. Dark headings are needed; grey headings are optional. Click any cell to see a short tip, or hover a heading for a note.',
      '3. Where a cell has a little arrow, pick from the list (units, pieces per strip or box, expiry month). You can type something else if it is not listed.',
      '4. Count stock in STRIPS or BOXES, not single tablets. "Pieces per strip or box" says how many tablets one strip or box holds.',
      '5. Save the file, then upload it in the setup step. Rows with a mistake are shown with the reason, so you can fix them and upload again.',
    ]);
    expect([sheet.getCell('A9').value, sheet.getCell('B9').value]).toEqual(['Column', 'What to type']);
    expect([sheet.getCell('A9').font?.bold, sheet.getCell('B9').font?.bold]).toEqual([true, true]);
    const columns = OPENING_STOCK_COLUMNS.map((_, i) => [sheet.getCell(`A${10 + i}`).value, sheet.getCell(`B${10 + i}`).value]);
    expect(columns).toEqual([
      ['Product', TIPS[0]],
      ['Base unit', TIPS[1]],
      ['Strip or box (optional)', TIPS[2]],
      ['Pieces per strip or box (optional)', TIPS[3]],
      ['Batch', TIPS[4]],
      ['Expiry (MM/YYYY)', TIPS[5]],
      ['Quantity (strips or boxes)', TIPS[6]],
      ['MRP (Rs per strip or box)', TIPS[7]],
      ['Trade price (Rs per strip or box) (optional)', TIPS[8]],
    ]);
    expect(sheet.getCell('B10').alignment).toMatchObject({ wrapText: true });
    expect([sheet.getCell('A20').value, sheet.getCell('A20').font?.bold, sheet.getCell('B20').value]).toEqual([
      'Example',
      true,
      'Panadol 500mg | tablet | strip | 10 | B12345 | 03/2027 | 5 | 150 | 120',
    ]);
    expect([sheet.getCell('A21').value, sheet.getCell('B21').value]).toEqual([
      null,
      'means 5 strips of 10 tablets, expiring March 2027, sold at Rs 150 a strip and bought at Rs 120 a strip.',
    ]);
  });

  it('reads back empty, and with the example typed in reads as the example says', async () => {
    expect(await readOpeningStockWorkbook(blob)).toEqual([]);
    const filled = await load(blob);
    filled.getWorksheet('Opening stock')!.getRow(2).values = ['Panadol 500mg', 'tablet', 'strip', 10, 'B12345', '03/2027', 5, 150, 120];
    const bytes = await filled.xlsx.writeBuffer();
    expect(await readOpeningStockWorkbook(new Blob([bytes]))).toEqual([
      {
        excelRow: 2,
        productName: 'Panadol 500mg',
        baseUnitName: 'tablet',
        packUnitName: 'strip',
        packSize: 10,
        batchNo: 'B12345',
        expiry: expiryOfMonth(3, 2027),
        qty: 5,
        mrpPerPack: 15_000,
        tradePricePerPack: 12_000,
      },
    ]);
  });
});
