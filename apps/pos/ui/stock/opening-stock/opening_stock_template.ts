// The opening-stock template a new shop downloads and fills in: the sheet to fill (titles,
// notes, tips and cell checks on its 500 rows), an instructions sheet, and a hidden sheet of the
// usual choices the pick lists point at. Built in the page; the import panel offers it.
import type { DataValidation, Worksheet } from 'exceljs';

import { clockNow } from '../../kit/clock/clock_now';
import { saveExport } from '../../kit/files/save_export';
import { loadSpreadsheetLibrary, XLSX_CONTENT_TYPE } from '../../kit/files/spreadsheet_library';
import { OPENING_STOCK_COLUMN_DEFS, type OpeningStockField } from './opening_stock_columns';

export const OPENING_STOCK_TEMPLATE_FILE = 'opening-stock-template.xlsx';

/** The rows the template prepares for typing: 2 to 501. */
export const TEMPLATE_FIRST_ROW = 2;
export const TEMPLATE_LAST_ROW = 501;

const REQUIRED_FILL = 'FF1F2937';
const OPTIONAL_FILL = 'FF6B7280';
const COLUMN_WIDTHS = [34, 14, 14, 12, 16, 18, 18, 20, 24];

const BASE_UNITS = ['tablet', 'capsule', 'bottle', 'tube', 'vial', 'ampoule', 'sachet', 'piece', 'jar', 'suppository'];
const PACK_UNITS = ['strip', 'box', 'bottle', 'tube', 'vial'];
const PACK_SIZES = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 20, 24, 25, 28, 30, 50, 60, 100];

const NOT_LISTED = { errorStyle: 'warning', errorTitle: 'Not in the list', error: 'This is not one of the usual choices. Keep it anyway?' } as const;
const CHECK_NUMBER = 'Check this number';

/** Each field's check, without the parts every check shares. */
const CHECKS: Record<OpeningStockField, Omit<DataValidation, 'allowBlank'>> = {
  product: { type: 'textLength', operator: 'between', formulae: [1, 120], errorStyle: 'stop', errorTitle: 'Too long', error: 'Use a name of up to 120 letters.' },
  baseUnit: { type: 'list', formulae: ['Lists!$A$2:$A$11'], ...NOT_LISTED },
  packUnit: { type: 'list', formulae: ['Lists!$B$2:$B$6'], ...NOT_LISTED },
  packSize: { type: 'list', formulae: ['Lists!$C$2:$C$22'], ...NOT_LISTED },
  batch: { type: 'textLength', operator: 'between', formulae: [1, 40], errorStyle: 'stop', errorTitle: 'Too long', error: 'A batch number is up to 40 characters.' },
  expiry: { type: 'list', formulae: ['Lists!$D$2:$D$145'], ...NOT_LISTED },
  qty: {
    type: 'whole',
    operator: 'greaterThanOrEqual',
    formulae: [1],
    errorStyle: 'stop',
    errorTitle: CHECK_NUMBER,
    error: 'Type a whole number of strips or boxes, 1 or more.',
  },
  mrp: {
    type: 'decimal',
    operator: 'greaterThanOrEqual',
    formulae: [0],
    errorStyle: 'stop',
    errorTitle: CHECK_NUMBER,
    error: 'Type the price in rupees, for example 150 or 87.5.',
  },
  tradePrice: {
    type: 'decimal',
    operator: 'greaterThanOrEqual',
    formulae: [0],
    errorStyle: 'stop',
    errorTitle: CHECK_NUMBER,
    error: 'Type the price in rupees, for example 120 or 62.5.',
  },
};

/** Number formats: names, batch numbers and expiries stay as typed; prices show paisa. */
const FORMATS: Partial<Record<OpeningStockField, string>> = { product: '@', batch: '@', expiry: '@', mrp: '0.00', tradePrice: '0.00' };

const STEPS = [
  '1. Go to the "Opening stock" sheet. Type one row for each batch of each medicine.',
  '2. Dark headings are needed; grey headings are optional. Click any cell to see a short tip, or hover a heading for a note.',
  '3. Where a cell has a little arrow, pick from the list (units, pieces per strip or box, expiry month). You can type something else if it is not listed.',
  '4. Count stock in STRIPS or BOXES, not single tablets. "Pieces per strip or box" says how many tablets one strip or box holds.',
  '5. Save the file, then upload it in the setup step. Rows with a mistake are shown with the reason, so you can fix them and upload again.',
];
const EXAMPLE = 'Panadol 500mg | tablet | strip | 10 | B12345 | 03/2027 | 5 | 150 | 120';
const EXAMPLE_MEANING = 'means 5 strips of 10 tablets, expiring March 2027, sold at Rs 150 a strip and bought at Rs 120 a strip.';

/** "MM/YYYY" for every month from January of last year to December ten years ahead. */
export function expiryMonths(now: number): string[] {
  const year = new Date(now).getFullYear();
  const months: string[] = [];
  for (let y = year - 1; y <= year + 10; y++) {
    for (let m = 1; m <= 12; m++) months.push(`${String(m).padStart(2, '0')}/${y}`);
  }
  return months;
}

function fillLists(sheet: Worksheet, now: number): void {
  const lists: [string, readonly (string | number)[]][] = [
    ['Base units', BASE_UNITS],
    ['Strip or box', PACK_UNITS],
    ['Pieces per strip or box', PACK_SIZES],
    ['Expiry months', expiryMonths(now)],
  ];
  lists.forEach(([title, values], c) => {
    // A list starting at index 0 fills the column from row 1.
    sheet.getColumn(c + 1).values = [title, ...values];
  });
}

/** The sheet's range checks; the library keeps them but its types do not declare them. */
interface RangeChecks {
  dataValidations: { add(range: string, validation: DataValidation): void };
}

function fillEntrySheet(sheet: Worksheet): void {
  const checks = (sheet as Worksheet & RangeChecks).dataValidations;
  OPENING_STOCK_COLUMN_DEFS.forEach((def, i) => {
    const column = sheet.getColumn(i + 1);
    column.width = COLUMN_WIDTHS[i];
    const numFmt = FORMATS[def.field];
    if (numFmt !== undefined) column.numFmt = numFmt;
  });

  const header = sheet.getRow(1);
  header.height = 34;
  OPENING_STOCK_COLUMN_DEFS.forEach((def, i) => {
    const cell = header.getCell(i + 1);
    cell.value = def.title;
    cell.alignment = { horizontal: 'center', vertical: 'middle', wrapText: true };
    cell.font = { bold: true, color: { argb: 'FFFFFFFF' } };
    cell.fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: def.required ? REQUIRED_FILL : OPTIONAL_FILL } };
    cell.note = `${def.required ? 'Required. ' : 'Optional. '}${def.tip}`;

    const letter = columnLetter(i + 1);
    checks.add(`${letter}${TEMPLATE_FIRST_ROW}:${letter}${TEMPLATE_LAST_ROW}`, {
      ...CHECKS[def.field],
      allowBlank: true,
      showInputMessage: true,
      promptTitle: 'Tip',
      prompt: def.tip,
      showErrorMessage: true,
    } as DataValidation);
  });
}

function fillInstructions(sheet: Worksheet): void {
  sheet.getColumn(1).width = 30;
  sheet.getColumn(2).width = 95;
  const title = sheet.getCell('A1');
  title.value = 'How to fill in the opening stock';
  title.font = { bold: true, size: 14 };

  STEPS.forEach((text, i) => {
    const row = 3 + i;
    sheet.mergeCells(`A${row}:B${row}`);
    const cell = sheet.getCell(`A${row}`);
    cell.value = text;
    cell.alignment = { wrapText: true, vertical: 'top' };
  });

  const headings = sheet.getRow(9);
  headings.values = ['Column', 'What to type'];
  headings.font = { bold: true };

  OPENING_STOCK_COLUMN_DEFS.forEach((def, i) => {
    const row = sheet.getRow(10 + i);
    row.getCell(1).value = def.required ? def.title : `${def.title} (optional)`;
    const tip = row.getCell(2);
    tip.value = def.tip;
    tip.alignment = { wrapText: true };
  });

  const example = sheet.getCell('A20');
  example.value = 'Example';
  example.font = { bold: true };
  sheet.getCell('B20').value = EXAMPLE;
  sheet.getCell('B21').value = EXAMPLE_MEANING;
}

/** "A" for 1 up to "I" for 9: the template has no more columns than that. */
function columnLetter(index: number): string {
  return String.fromCharCode(64 + index);
}

/** The template as .xlsx bytes. `now` picks the years of the expiry list. */
export async function buildOpeningStockTemplate(now: number = clockNow()): Promise<Blob> {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  fillEntrySheet(workbook.addWorksheet('Opening stock', { views: [{ state: 'frozen', ySplit: 1 }] }));
  fillInstructions(workbook.addWorksheet('Instructions'));
  fillLists(workbook.addWorksheet('Lists', { state: 'hidden' }), now);
  const bytes = await workbook.xlsx.writeBuffer();
  return new Blob([bytes], { type: XLSX_CONTENT_TYPE });
}

/** Builds the template and saves it as "opening-stock-template.xlsx": the saved path, or null (the user was told). */
export async function downloadOpeningStockTemplate(): Promise<string | null> {
  return saveExport(await buildOpeningStockTemplate(), OPENING_STOCK_TEMPLATE_FILE);
}
