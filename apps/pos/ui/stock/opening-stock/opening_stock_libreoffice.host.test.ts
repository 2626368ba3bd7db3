// Opening-stock workbooks and a real spreadsheet program: the template, saved by the real
// save_file, opens in LibreOffice with the three sheets as written; and a sheet a shop typed in
// LibreOffice (a date-formatted expiry, a formula, error values, mixed formatting in a name),
// saved as .xlsx there, reads to the rows it shows.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { saveAsXlsxInLibreOffice, xlsxInLibreOffice } from '../../../../../e2e/support/spreadsheet_check.mjs';
import { startFrameHost, type FrameHost } from '../../test_support/frame_host';
import { expiryOfMonth } from '../expiry';
import { readOpeningStockWorkbook } from './opening_stock_reader';
import { downloadOpeningStockTemplate, expiryMonths } from './opening_stock_template';

const ENTRY_CSV =
  'Product,Base unit,Strip or box,Pieces per strip or box,Batch,Expiry (MM/YYYY),Quantity (strips or boxes),MRP (Rs per strip or box),Trade price (Rs per strip or box)\n';

const INSTRUCTIONS_CSV = [
  'How to fill in the opening stock,',
  ',',
  '"1. Go to the ""Opening stock"" sheet. Type one row for each batch of each medicine.",',
  '"2. Dark headings are needed; grey headings are optional. Click any cell to see a short tip, or hover a heading for a note.",',
  '"3. Where a cell has a little arrow, pick from the list (units, pieces per strip or box, expiry month). You can type something else if it is not listed.",',
  '"4. Count stock in STRIPS or BOXES, not single tablets. ""Pieces per strip or box"" says how many tablets one strip or box holds.",',
  '"5. Save the file, then upload it in the setup step. Rows with a mistake are shown with the reason, so you can fix them and upload again.",',
  ',',
  'Column,What to type',
  'Product,"The medicine name, e.g. Panadol 500mg. Rows with the same name become one product."',
  'Base unit,"The smallest piece you sell: tablet, capsule, bottle... Pick from the list."',
  'Strip or box (optional),What you count the stock in: strip or box. Pick from the list. Leave blank if you only sell single pieces.',
  'Pieces per strip or box (optional),"How many single pieces are in one strip or box, e.g. 10 tablets in a strip. Pick or type a number. Leave blank for 1."',
  'Batch,The batch number printed on the strip or box. Every batch of a medicine needs its own row.',
  'Expiry (MM/YYYY),Month and year the batch expires. Pick from the list or type it like 03/2027.',
  'Quantity (strips or boxes),"How many STRIPS or BOXES you have, not single pieces. 5 strips of 10 tablets = 5."',
  'MRP (Rs per strip or box),"The retail price printed on ONE strip or box, in rupees, e.g. 150."',
  'Trade price (Rs per strip or box) (optional),"What you paid for ONE strip or box, in rupees. Optional, but without it profit reports read too high."',
  ',',
  'Example,Panadol 500mg | tablet | strip | 10 | B12345 | 03/2027 | 5 | 150 | 120',
  ',"means 5 strips of 10 tablets, expiring March 2027, sold at Rs 150 a strip and bought at Rs 120 a strip."',
  '',
].join('\n');

function listsCsv(now: number): string {
  const columns = [
    ['Base units', 'tablet', 'capsule', 'bottle', 'tube', 'vial', 'ampoule', 'sachet', 'piece', 'jar', 'suppository'],
    ['Strip or box', 'strip', 'box', 'bottle', 'tube', 'vial'],
    ['Pieces per strip or box', ...[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 20, 24, 25, 28, 30, 50, 60, 100].map(String)],
    ['Expiry months', ...expiryMonths(now)],
  ];
  const lines = columns[3].map((_, row) => columns.map((column) => column[row] ?? '').join(','));
  return `${lines.join('\n')}\n`;
}

// A flat OpenDocument sheet as LibreOffice writes one: a name with a bold part, a date cell
// shown as month and year, a quantity by formula, an MRP that divides by zero, and a row whose
// only filled cell holds an error.
const cell = (value: string | number) =>
  typeof value === 'number'
    ? `<table:table-cell office:value-type="float" office:value="${value}" calcext:value-type="float"><text:p>${value}</text:p></table:table-cell>`
    : `<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>${value}</text:p></table:table-cell>`;
const empty = '<table:table-cell/>';
const row = (...cells: string[]) => `<table:table-row>${cells.join('')}</table:table-row>`;
const SHOP_SHEET = `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <number:date-style style:name="N1"><number:month number:style="long"/><number:text>/</number:text><number:year number:style="long"/></number:date-style>
  <style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N1"/>
  <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:table table:name="Notes">${row(cell('Stock counted on Sunday'))}</table:table>
  <table:table table:name="My stock">
   ${row(...['Medicine', 'Base unit', 'Strip or box', 'Pieces per strip or box', 'Batch no', 'Expiry', 'Qty', 'MRP', 'TP'].map(cell))}
   ${row(
     '<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>Pana<text:span text:style-name="T1">dol</text:span> 500mg</text:p></table:table-cell>',
     cell('tablet'),
     cell('strip'),
     cell(10),
     cell('b1'),
     '<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2027-03-15" calcext:value-type="date"><text:p>03/2027</text:p></table:table-cell>',
     '<table:table-cell table:formula="of:=2+3" office:value-type="float" office:value="5" calcext:value-type="float"><text:p>5</text:p></table:table-cell>',
     cell(150),
     cell(120),
   )}
   ${row(
     cell('Brufen'),
     cell('tablet'),
     empty,
     empty,
     cell('B2'),
     cell('4/2027'),
     cell(2),
     '<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>',
     empty,
   )}
   ${row(empty, empty, empty, empty, empty, empty, empty, empty, empty)}
   ${row(empty, empty, empty, empty, empty, empty, empty, empty, '<table:table-cell table:formula="of:=NA()" office:value-type="float" office:value="0" calcext:value-type="error"><text:p>#N/A</text:p></table:table-cell>')}
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
`;

describe('opening-stock workbooks in LibreOffice', () => {
  let fh: FrameHost;
  let work: string;

  beforeAll(async () => {
    fh = await startFrameHost();
    work = mkdtempSync(join(tmpdir(), 'qiv-opening-stock-'));
  });
  afterAll(async () => {
    rmSync(work, { recursive: true, force: true });
    await fh?.stop();
  });

  it('opens the downloaded template with its three sheets as written', async () => {
    const path = await downloadOpeningStockTemplate();
    expect(path).toBe(join(fh.host.dirs.downloads, 'opening-stock-template.xlsx'));
    const sheets = (await xlsxInLibreOffice([path!]))[path!];
    expect(Object.keys(sheets).sort()).toEqual(['Instructions', 'Lists', 'Opening stock']);
    expect(sheets['Opening stock']).toBe(ENTRY_CSV);
    expect(sheets.Instructions).toBe(INSTRUCTIONS_CSV);
    expect(sheets.Lists).toBe(listsCsv(Date.now()));
  });

  it('reads a sheet typed and saved in LibreOffice', async () => {
    const fixture = join(work, 'shop-stock.fods');
    writeFileSync(fixture, SHOP_SHEET);
    const saved = await saveAsXlsxInLibreOffice(fixture, work);
    const rows = await readOpeningStockWorkbook(new Blob([readFileSync(saved)]));
    expect(rows).toEqual([
      {
        excelRow: 2,
        productName: 'Panadol 500mg',
        baseUnitName: 'tablet',
        packUnitName: 'strip',
        packSize: 10,
        batchNo: 'b1',
        expiry: expiryOfMonth(3, 2027),
        qty: 5,
        mrpPerPack: 15_000,
        tradePricePerPack: 12_000,
      },
      {
        excelRow: 3,
        productName: 'Brufen',
        baseUnitName: 'tablet',
        packUnitName: 'tablet',
        packSize: 1,
        batchNo: 'B2',
        expiry: expiryOfMonth(4, 2027),
        qty: 2,
        mrpPerPack: Number.NaN,
        tradePricePerPack: null,
      },
      {
        excelRow: 5,
        productName: '',
        baseUnitName: '',
        packUnitName: '',
        packSize: 1,
        batchNo: '',
        expiry: Number.NaN,
        qty: Number.NaN,
        mrpPerPack: Number.NaN,
        tradePricePerPack: Number.NaN,
      },
    ]);
  });
});
