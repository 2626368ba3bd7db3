// The spreadsheet (.xlsx) library, loaded on the first export or import that needs it: it is a
// large chunk of its own that most sessions never load (the module loader keeps it once loaded).
// Every workbook reader and writer of the page gets it here.
import type * as ExcelJS from 'exceljs';

import { onDemandScript } from '../chunk_reload';

export type SpreadsheetLibrary = typeof ExcelJS;

export async function loadSpreadsheetLibrary(): Promise<SpreadsheetLibrary> {
  const module = (await onDemandScript(() => import('exceljs'))) as SpreadsheetLibrary & { default?: SpreadsheetLibrary };
  // The package is CommonJS: depending on the loader its exports arrive as the default or by name.
  return module.default ?? module;
}

/** The content type of .xlsx bytes. */
export const XLSX_CONTENT_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
