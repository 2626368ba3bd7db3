// The archive check before a workbook loads: the declared unpacked total against its limit, and
// each entry held to the size it declares, on archives built byte by byte and one written by
// the spreadsheet library.
import { describe, expect, it } from 'vitest';

import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';
import { zipBytes, type ZipPart } from '../../test_support/zip_bytes';
import { MAX_WORKBOOK_UNPACKED_BYTES, workbookArchiveProblem, type WorkbookArchiveProblem } from './workbook_limits';

const SHEET = '<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>'.repeat(50);
const sheet = (part: Partial<ZipPart> = {}): ZipPart => ({ name: 'xl/worksheets/sheet1.xml', data: SHEET, deflate: true, ...part });
const GIB = 1024 ** 3;

describe('workbookArchiveProblem', () => {
  it('passes a workbook the spreadsheet library wrote', async () => {
    const { Workbook } = await loadSpreadsheetLibrary();
    const workbook = new Workbook();
    workbook.addWorksheet('Opening stock').addRow(['Product', 'Batch']);
    expect(await workbookArchiveProblem(new Uint8Array(await workbook.xlsx.writeBuffer()))).toBeNull();
  });

  it.each<[string, ZipPart[], WorkbookArchiveProblem | null]>([
    ['parts declaring the limit exactly', [sheet(), { name: 'a.bin', data: 'a', deflate: true, declaredSize: MAX_WORKBOOK_UNPACKED_BYTES - SHEET.length }], null],
    ['parts declaring one byte more', [sheet(), { name: 'a.bin', data: 'a', deflate: true, declaredSize: MAX_WORKBOOK_UNPACKED_BYTES - SHEET.length + 1 }], 'unpackedTooLarge'],
    ['a sheet declaring 4 GiB in 32 bits', [sheet({ declaredSize: 0xfffffffe })], 'unpackedTooLarge'],
    ['a sheet declaring 5 GiB through ZIP64', [sheet({ declaredSize: 5 * GIB, zip64: true })], 'unpackedTooLarge'],
    ['a sheet that inflates past the size it declares', [sheet({ declaredSize: 1000 })], 'unreadable'],
    ['a stored part whose data is not its declared size', [{ name: 'a.bin', data: 'abc', declaredSize: 2 }], 'unreadable'],
  ])('judges %s', async (_case, parts, problem) => {
    expect(await workbookArchiveProblem(zipBytes(parts, { zip64End: parts.some((part) => part.zip64) }))).toBe(problem);
  });

  const DATA = 30 + 'xl/worksheets/sheet1.xml'.length;
  it.each<[string, number, number[]]>([
    ['a local header whose name runs past the end of the file', 26, [0xff, 0xff]],
    ['a local header that is not one', 0, [0]],
    ['deflated data that is no deflate stream', DATA, [0xff, 0xff, 0xff]],
  ])('refuses %s', async (_case, at, values) => {
    const bytes = zipBytes([sheet()]);
    bytes.set(values, at);
    expect(await workbookArchiveProblem(bytes)).toBe('unreadable');
  });
});
