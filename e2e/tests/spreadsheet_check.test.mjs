// The LibreOffice check itself: a workbook opens with every sheet as shown, a damaged one is
// reported as not opened in the same run, and a fixture saved as .xlsx reads back.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import ExcelJS from 'exceljs';
import { saveAsXlsxInLibreOffice, xlsxInLibreOffice } from '../support/spreadsheet_check.mjs';

let dir;

before(() => {
  dir = mkdtempSync(join(tmpdir(), 'qiv-calc-test-'));
});

after(() => {
  rmSync(dir, { recursive: true, force: true });
});

async function twoSheetWorkbook(file) {
  const book = new ExcelJS.Workbook();
  const expenses = book.addWorksheet('Expenses');
  expenses.addRow(['Date', 'Category', 'Amount (rs)', 'Note']);
  expenses.addRow([new Date(Date.UTC(2025, 0, 5)), 'Rent', 150000, 'January, "front" shop']);
  expenses.getCell('A2').numFmt = 'd mmm yyyy';
  expenses.getCell('C2').numFmt = '#,##0';
  const notes = book.addWorksheet('Cash book');
  notes.addRow(['دوا', 12.5]);
  await book.xlsx.writeFile(file);
}

test('a workbook opens with each sheet as shown; a truncated one in the same run has no sheets', async () => {
  const good = join(dir, 'export.xlsx');
  await twoSheetWorkbook(good);
  // Same base name in another folder: each file keeps its own sheets.
  const truncated = join(mkdtempSync(join(dir, 'cut-')), 'export.xlsx');
  writeFileSync(truncated, readFileSync(good).subarray(0, 400));

  const opened = await xlsxInLibreOffice([good, truncated]);

  assert.deepEqual(opened, {
    [good]: {
      Expenses: 'Date,Category,Amount (rs),Note\n5 Jan 2025,Rent,"150,000","January, ""front"" shop"\n',
      'Cash book': 'دوا,12.5\n',
    },
    [truncated]: {},
  });
});

test('a CSV fixture saved as .xlsx reads back; a fixture that cannot be loaded is a failure', async () => {
  const fixture = join(dir, 'fixture.csv');
  writeFileSync(fixture, 'Date,Amount\n2025-03-10,1500\n');
  const out = mkdtempSync(join(dir, 'saved-'));

  const saved = await saveAsXlsxInLibreOffice(fixture, out);

  assert.equal(saved, join(out, 'fixture.xlsx'));
  assert.equal(readFileSync(saved).subarray(0, 2).toString('latin1'), 'PK');
  const sheets = Object.values((await xlsxInLibreOffice([saved]))[saved]);
  assert.equal(sheets.length, 1);
  assert.match(sheets[0], /^Date,Amount\n.+,1500\n$/);

  const broken = join(dir, 'broken.ods');
  writeFileSync(broken, 'PK\x03\x04 not a real package');
  await assert.rejects(saveAsXlsxInLibreOffice(broken, out), /did not save .*broken\.ods as \.xlsx/);
});
