// The customers export's workbook on a seeded store, built as the page builds it and as it was
// built when every cell kept a style object of its own: read back, the two hold the same sheet,
// the same cells with the same values, types and styles. Texts that a spreadsheet would take
// for a formula stay text.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { sqlStep } from '../../data';
import { buildWorkbook, type ReportColumn } from '../../backoffice';
import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';
import { runSteps, startFrameHost, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedStore } from '../../test_support/seeds';
import { seedCustomer, seedLedgerEntry } from '../../test_support/sale_fixtures';
import { exportCustomers, type Customer } from './customer_reads';

const DAY = 86_400_000;

const COLUMNS: ReportColumn<Customer>[] = [
  { header: 'Customer', value: (c) => c.name, width: 28 },
  { header: 'Phone', value: (c) => c.phone },
  { header: 'Credit limit (Rs)', value: (c) => c.creditLimit, format: 'rs' },
  { header: 'Balance', value: (c) => c.balance, format: 'paisa' },
  { header: 'Room left (Rs)', value: (c) => (c.creditLimit === 0 ? null : c.creditLimit - c.balance), format: 'rs' },
  { header: 'Share', value: (c) => (c.creditLimit === 0 ? null : (100 * c.balance) / c.creditLimit), format: 'pct' },
  { header: 'Status', value: (c) => (c.isActive ? 'Active' : 'Inactive') },
  { header: 'Notes', value: (c) => c.notes, width: 30 },
  { header: 'Added', value: (c) => c.createdAt, format: 'date' },
  { header: 'Last changed', value: (c) => c.updatedAt, format: 'datetime' },
  { header: 'Ledger days', value: (c) => Math.floor(c.createdAt / DAY), format: 'number' },
  { header: 'On screen only', value: (c) => c.id, screenOnly: true },
];

// Names a spreadsheet program would read as a formula, were they written as one.
const FORMULA_LIKE = ['=HYPERLINK("http://example.test","click")', '+92 300 1234567', '-2+3', '@SUM(A1:A9)', '=1+1'];

/** The workbook as it was built before each column's data cells shared one style object. */
async function builtCellByCell<Row>(title: string, columns: readonly ReportColumn<Row>[], rows: readonly Row[], footnote: string) {
  const { Workbook } = await loadSpreadsheetLibrary();
  const shown = columns.filter((column) => column.screenOnly !== true);
  const formats: Record<string, string> = { rs: '#,##0', paisa: '#,##0.00', date: 'dd-mmm-yyyy', datetime: 'dd-mmm-yyyy hh:mm AM/PM' };
  const workbook = new Workbook();
  const sheet = workbook.addWorksheet(title, { views: [{ state: 'frozen', ySplit: 1 }] });
  const header = sheet.getRow(1);
  header.values = shown.map((column) => column.header);
  header.font = { bold: true };
  shown.forEach((column, i) => {
    const sheetColumn = sheet.getColumn(i + 1);
    sheetColumn.width = column.width ?? Math.max(12, column.header.length + 4);
    const numFmt = column.format === undefined ? undefined : formats[column.format];
    if (numFmt !== undefined) sheetColumn.numFmt = numFmt;
  });
  const wallClock = (ms: number) => {
    const d = new Date(ms);
    return new Date(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()));
  };
  rows.forEach((row, r) => {
    const sheetRow = sheet.getRow(r + 2);
    shown.forEach((column, c) => {
      const value = column.value(row);
      let cell: string | number | Date = value ?? '';
      if (typeof value === 'number') {
        if (column.format === 'rs') cell = Math.round(value / 100);
        else if (column.format === 'paisa') cell = value / 100;
        else if (column.format === 'date' || column.format === 'datetime') cell = wallClock(value);
      }
      sheetRow.getCell(c + 1).value = cell;
    });
  });
  const note = sheet.getRow(rows.length + 3).getCell(1);
  note.value = footnote;
  note.font = { italic: true };
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

/** Everything a reader finds in the workbook's one sheet: its view, columns and each cell. */
async function readBack(bytes: Uint8Array) {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  await workbook.xlsx.load(Buffer.from(bytes) as unknown as ArrayBuffer);
  const [sheet] = workbook.worksheets;
  const cells: unknown[] = [];
  sheet.eachRow({ includeEmpty: true }, (row, r) => {
    row.eachCell({ includeEmpty: true }, (cell, c) => {
      cells.push({ at: `${r}:${c}`, type: cell.type, value: cell.value, formula: cell.formula, style: JSON.parse(JSON.stringify(cell.style)) });
    });
  });
  const columns = sheet.columns.map((column) => ({ width: column.width, numFmt: column.numFmt, style: JSON.parse(JSON.stringify(column.style)) }));
  return { sheets: workbook.worksheets.map((s) => s.name), views: sheet.views, rowCount: sheet.rowCount, columns, cells };
}

describe('the customers workbook on a seeded store', () => {
  let fh: FrameHost;
  let ctx: TestContext;

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    const seeds = [
      ...FORMULA_LIKE.map((name, i) => ({ name, phone: `0300${i}`, creditLimit: i * 12_300, balance: (i - 2) * 5_100 })),
      { name: 'علی خان', phone: '', creditLimit: 0, balance: 0 },
      { name: 'Ali "Tabs\tand quotes" & <Sons>', phone: '042-111', creditLimit: 100, balance: -2_500 },
      { name: 'Dormant 😀', phone: '0301', creditLimit: 1_000_000, balance: 999_900, isActive: false },
    ];
    for (const [i, seed] of seeds.entries()) {
      ctx.clockMs.ms = Date.UTC(2025, i % 12, 1 + i, (i * 7) % 24, (i * 13) % 60);
      const id = await seedCustomer(ctx, seed);
      if (seed.balance !== 0) await seedLedgerEntry(ctx, { customerId: id, amount: seed.balance });
      if (i % 2 === 0) await runSteps(ctx, [sqlStep('UPDATE customers SET notes = ? WHERE id = ?', [i === 0 ? '=cmd|"/c calc"!A1' : `note ${i}`, id])]);
    }
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('holds the same cells, values and styles as a workbook whose cells each kept their own style', async () => {
    const rows = await exportCustomers(ctx, { includeInactive: true });
    expect(rows).toHaveLength(FORMULA_LIKE.length + 3);
    const footnote = 'Balances as of today';
    const now = await readBack(await buildWorkbook('Customers', COLUMNS, rows, footnote));
    const before = await readBack(await builtCellByCell('Customers', COLUMNS, rows, footnote));
    expect(now).toEqual(before);

    // The formats reached the data cells, and every text came back as text, never a formula.
    const cellAt = (r: number, c: number) => now.cells.find((cell) => (cell as { at: string }).at === `${r}:${c}`) as { type: number; value: unknown; formula?: string; style: { numFmt?: string } };
    expect([3, 4, 9, 10].map((c) => cellAt(2, c).style.numFmt)).toEqual(['#,##0', '#,##0.00', 'dd-mmm-yyyy', 'dd-mmm-yyyy hh:mm AM/PM']);
    const names = rows.map((_, i) => cellAt(i + 2, 1));
    expect(names.map((cell) => cell.value)).toEqual(rows.map((row) => row.name));
    const { ValueType } = await loadSpreadsheetLibrary();
    expect(names.every((cell) => cell.type === ValueType.String && cell.formula === undefined)).toBe(true);
    expect(now.cells.some((cell) => (cell as { formula?: string }).formula !== undefined)).toBe(false);
  });
});
