// A report as a one-sheet Excel workbook: a bold header row frozen at the top, one row per data
// row, each column with its width and number format, and an optional italic footnote under an
// empty row. Amounts are written in rupees, dates as date cells of the PC's wall time, so the
// sheet shows what the screen shows.
import type { Style } from 'exceljs';

import { exportedColumns, type ReportColumn, type ReportFormat } from './report_column';
import { saveExport } from '../../kit/files/save_export';
import { sheetName } from './sheet_name';
import { loadSpreadsheetLibrary, XLSX_CONTENT_TYPE } from '../../kit/files/spreadsheet_library';

const NUMBER_FORMATS: Partial<Record<ReportFormat, string>> = {
  rs: '#,##0',
  paisa: '#,##0.00',
  date: 'dd-mmm-yyyy',
  datetime: 'dd-mmm-yyyy hh:mm AM/PM',
};

const MIN_COLUMN_WIDTH = 12;

/** The name with ".xlsx" at its end, added only when it is not there yet. */
export function workbookFileName(name: string): string {
  return name.toLowerCase().endsWith('.xlsx') ? name : `${name}.xlsx`;
}

/**
 * A date whose UTC fields are this PC's local wall time at `ms`. Spreadsheet dates carry no
 * zone; the library writes a date's UTC fields, so this makes the cell read as the screen does.
 */
function wallClockDate(ms: number): Date {
  const local = new Date(ms);
  return new Date(
    Date.UTC(
      local.getFullYear(),
      local.getMonth(),
      local.getDate(),
      local.getHours(),
      local.getMinutes(),
      local.getSeconds(),
      local.getMilliseconds(),
    ),
  );
}

function cellValue<Row>(column: ReportColumn<Row>, row: Row): string | number | Date {
  const value = column.value(row);
  if (typeof value !== 'number') return value ?? '';
  switch (column.format) {
    case 'rs':
      // Whole rupees, halves up.
      return Math.round(value / 100);
    case 'paisa':
      return value / 100;
    case 'date':
    case 'datetime':
      return wallClockDate(value);
    default:
      return value;
  }
}

/** The workbook's .xlsx bytes. Throws when the library cannot load or the workbook cannot be built. */
export async function buildWorkbook<Row>(
  title: string,
  columns: readonly ReportColumn<Row>[],
  rows: readonly Row[],
  footnote?: string,
): Promise<Uint8Array<ArrayBuffer>> {
  const { Workbook } = await loadSpreadsheetLibrary();
  const shown = exportedColumns(columns);
  const workbook = new Workbook();
  const sheet = workbook.addWorksheet(sheetName(title), { views: [{ state: 'frozen', ySplit: 1 }] });

  const header = sheet.getRow(1);
  header.values = shown.map((column) => column.header);
  header.font = { bold: true };

  shown.forEach((column, i) => {
    const sheetColumn = sheet.getColumn(i + 1);
    sheetColumn.width = column.width ?? Math.max(MIN_COLUMN_WIDTH, column.header.length + 4);
    const numFmt = column.format === undefined ? undefined : NUMBER_FORMATS[column.format];
    if (numFmt !== undefined) sheetColumn.numFmt = numFmt;
  });

  // The library gives every new cell a style object of its own, merged from its row's and
  // column's, and on writing looks each one up again by its XML: a fifth of a full export's
  // write. A column's data cells all merge to the same style, so its first cell's object
  // serves the rest, and the writer finds it known. That holds because the writer's choice
  // for a style without a number format depends on the value's type only for dates, and dates
  // go only into date columns, which carry a format. No data cell's style changes afterwards.
  const columnStyles: Partial<Style>[] = [];
  rows.forEach((row, r) => {
    const sheetRow = sheet.getRow(r + 2);
    shown.forEach((column, c) => {
      const cell = sheetRow.getCell(c + 1);
      cell.value = cellValue(column, row);
      cell.style = columnStyles[c] ??= cell.style;
    });
  });

  if (footnote !== undefined && footnote !== '') {
    // Row rows + 2 stays empty.
    const cell = sheet.getRow(rows.length + 3).getCell(1);
    cell.value = footnote;
    cell.font = { italic: true };
  }

  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

/**
 * Builds the workbook and saves it: the saved path, or null when the user cancelled or the save
 * failed (saveExport tells the user). A failure before saving is thrown to the caller.
 */
export async function exportWorkbook<Row>(
  fileName: string,
  title: string,
  columns: readonly ReportColumn<Row>[],
  rows: readonly Row[],
  footnote?: string,
): Promise<string | null> {
  const bytes = await buildWorkbook(title, columns, rows, footnote);
  return saveExport(new Blob([bytes], { type: XLSX_CONTENT_TYPE }), workbookFileName(fileName));
}
