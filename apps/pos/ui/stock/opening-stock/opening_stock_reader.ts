// Reading an uploaded opening-stock workbook into candidate rows for the import. Lenient about
// which sheet holds the stock and how its headers are spelled, so a shop may upload its own
// sheet; strict about nothing else: a value it cannot read becomes empty text or not-a-number,
// and the import's row check then names the problem row by row.
import type { CellValue, Workbook, Worksheet, XlsxReadOptions } from 'exceljs';

import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';
import { expiryOfMonth } from '../expiry';
import { normalizeHeader, OPENING_STOCK_COLUMN_DEFS, type OpeningStockField } from './opening_stock_columns';
import type { OpeningStockRowInput } from './opening_stock_row';
import { MAX_WORKBOOK_DATA_ROWS, MAX_WORKBOOK_FILE_BYTES, MAX_WORKBOOK_UNPACKED_BYTES, workbookArchiveProblem } from './workbook_limits';

/** A row as read, before the import checks it; `excelRow` is its row number on the sheet. */
export interface OpeningStockCandidate extends OpeningStockRowInput {
  excelRow: number;
  productName: string;
  baseUnitName: string;
  packUnitName: string;
  packSize: number;
  batchNo: string;
  expiry: number;
  qty: number;
  mrpPerPack: number;
  tradePricePerPack: number | null;
}

/** What makes a file one the reader refuses as a whole. */
export type OpeningStockFileProblem = 'missingColumns' | 'unreadable' | 'fileTooLarge' | 'unpackedTooLarge' | 'tooManyRows';

const PROBLEM_MESSAGES: Record<Exclude<OpeningStockFileProblem, 'missingColumns'>, string> = {
  unreadable: 'Not an .xlsx workbook',
  fileTooLarge: `File larger than ${MAX_WORKBOOK_FILE_BYTES} bytes`,
  unpackedTooLarge: `Unpacks to more than ${MAX_WORKBOOK_UNPACKED_BYTES} bytes`,
  tooManyRows: `More than ${MAX_WORKBOOK_DATA_ROWS} rows under a sheet's header`,
};

/**
 * A file refused as a whole: no sheet has the six required columns (`missingColumns` names what
 * the closest sheet lacks), or the file is no workbook, or it is over one of the size limits.
 */
export class OpeningStockFileError extends Error {
  readonly problem: OpeningStockFileProblem;
  readonly missingColumns: string[];

  constructor(missing: string[] | Exclude<OpeningStockFileProblem, 'missingColumns'>) {
    super(typeof missing === 'string' ? PROBLEM_MESSAGES[missing] : `Missing columns: ${missing.join(', ')}`);
    this.name = 'OpeningStockFileError';
    this.problem = typeof missing === 'string' ? missing : 'missingColumns';
    this.missingColumns = typeof missing === 'string' ? [] : missing;
  }
}

type ColumnMap = Partial<Record<OpeningStockField, number>>;

/** Which column holds each field on a sheet's first row; a header written twice counts where it is last. */
function mapHeaders(sheet: Worksheet): ColumnMap {
  const byHeader = new Map<string, number>();
  const header = sheet.findRow(1);
  header?.eachCell((cell, col) => {
    const text = normalizeHeader(textOf(cell.value));
    if (text !== '') byHeader.set(text, col);
  });
  const map: ColumnMap = {};
  for (const def of OPENING_STOCK_COLUMN_DEFS) {
    const alias = def.aliases.find((name) => byHeader.has(name));
    if (alias !== undefined) map[def.field] = byHeader.get(alias);
  }
  return map;
}

const missingOf = (map: ColumnMap) => OPENING_STOCK_COLUMN_DEFS.filter((def) => def.required && map[def.field] === undefined).map((def) => def.title);

/** The first sheet with every required column, or the error naming what the closest sheet lacks. */
function stockSheet(workbook: Workbook): { sheet: Worksheet; columns: ColumnMap } {
  let fewest: string[] | null = null;
  for (const sheet of workbook.worksheets) {
    const columns = mapHeaders(sheet);
    const missing = missingOf(columns);
    if (missing.length === 0) return { sheet, columns };
    if (fewest === null || missing.length < fewest.length) fewest = missing;
  }
  throw new OpeningStockFileError(fewest ?? missingOf({}));
}

const ERROR_VALUE = Symbol('error value');
type Plain = null | string | number | boolean | Date | typeof ERROR_VALUE;

/** A cell's value with formulas replaced by their cached results and rich text joined. */
function plainOf(value: CellValue | undefined): Plain {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'object' || value instanceof Date) return value;
  if ('error' in value) return ERROR_VALUE;
  if ('formula' in value || 'sharedFormula' in value) return plainOf(value.result as CellValue | undefined);
  if ('richText' in value) return value.richText.map((run) => run.text).join('');
  if ('text' in value) return typeof value.text === 'string' ? value.text : plainOf(value.text);
  return null;
}

function textOf(value: CellValue | undefined): string {
  const plain = plainOf(value);
  if (plain === null || plain === ERROR_VALUE) return '';
  if (plain instanceof Date) return plain.toISOString();
  return String(plain).trim();
}

function isEmpty(value: CellValue | undefined): boolean {
  const plain = plainOf(value);
  return plain === null || (typeof plain === 'string' && plain.trim() === '');
}

function numberOf(value: CellValue | undefined): number {
  const plain = plainOf(value);
  if (typeof plain === 'number') return plain;
  if (typeof plain !== 'string') return Number.NaN;
  const text = plain.trim();
  return text === '' ? Number.NaN : Number(text);
}

const MONTH_YEAR = /^(\d{1,2})\/(\d{4})$/;

/** The stored expiry of the month a cell names: a date cell's UTC month, or "M/YYYY" text. */
function expiryOf(value: CellValue | undefined): number {
  const plain = plainOf(value);
  if (plain instanceof Date) {
    const ms = plain.getTime();
    return Number.isNaN(ms) ? Number.NaN : expiryOfMonth(plain.getUTCMonth() + 1, plain.getUTCFullYear());
  }
  if (typeof plain !== 'string') return Number.NaN;
  const match = MONTH_YEAR.exec(plain.trim());
  if (match === null) return Number.NaN;
  const month = Number(match[1]);
  return month >= 1 && month <= 12 ? expiryOfMonth(month, Number(match[2])) : Number.NaN;
}

const paisaOf = (rupees: number) => Math.round(rupees * 100);

function candidateOf(cells: (field: OpeningStockField) => CellValue | undefined, excelRow: number): OpeningStockCandidate {
  const baseUnitName = textOf(cells('baseUnit'));
  const packUnitName = textOf(cells('packUnit'));
  const tradePrice = cells('tradePrice');
  return {
    excelRow,
    productName: textOf(cells('product')),
    baseUnitName,
    packUnitName: packUnitName === '' ? baseUnitName : packUnitName,
    packSize: isEmpty(cells('packSize')) ? 1 : numberOf(cells('packSize')),
    batchNo: textOf(cells('batch')),
    expiry: expiryOf(cells('expiry')),
    qty: numberOf(cells('qty')),
    mrpPerPack: paisaOf(numberOf(cells('mrp'))),
    tradePricePerPack: isEmpty(tradePrice) ? null : paisaOf(numberOf(tradePrice)),
  };
}

// The library's sheet reader stops with this error at the first row beyond `maxRows` (an option
// its typings leave out), before the rest of the sheet becomes cells.
type RowBoundedReadOptions = XlsxReadOptions & { maxRows: number };
const ROW_LIMIT_ERROR = /^Max row count \(\d+\) exceeded$/;

async function loadWorkbook(file: Blob): Promise<Workbook> {
  if (file.size > MAX_WORKBOOK_FILE_BYTES) throw new OpeningStockFileError('fileTooLarge');
  let bytes: ArrayBuffer;
  try {
    bytes = await file.arrayBuffer();
  } catch {
    throw new Error('Could not read the file');
  }
  const problem = await workbookArchiveProblem(new Uint8Array(bytes));
  if (problem !== null) throw new OpeningStockFileError(problem);
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  const options: RowBoundedReadOptions = { ignoreNodes: [], maxRows: MAX_WORKBOOK_DATA_ROWS + 1 };
  try {
    await workbook.xlsx.load(bytes, options);
  } catch (error) {
    throw new OpeningStockFileError(error instanceof Error && ROW_LIMIT_ERROR.test(error.message) ? 'tooManyRows' : 'unreadable');
  }
  return workbook;
}

/** The stock rows of the workbook, in sheet order. Throws OpeningStockFileError for a file it refuses as a whole. */
export async function readOpeningStockWorkbook(file: Blob): Promise<OpeningStockCandidate[]> {
  const { sheet, columns } = stockSheet(await loadWorkbook(file));
  const mapped = Object.values(columns);
  const rows: OpeningStockCandidate[] = [];
  for (let r = 2; r <= sheet.rowCount; r++) {
    const row = sheet.findRow(r);
    if (row === undefined || row.cellCount === 0) continue;
    const valueAt = (col: number | undefined): CellValue | undefined => (col === undefined ? undefined : row.findCell(col)?.value);
    if (mapped.every((col) => isEmpty(valueAt(col)))) continue;
    rows.push(candidateOf((field) => valueAt(columns[field]), r));
  }
  return rows;
}
