// @vitest-environment jsdom
// The opening-stock panel over the real program: the texts for a file that is not the
// template, has no rows, is no workbook or is over a limit, none of them importing anything; a
// cancelled actor; the summary and row lines of a mixed upload, counted in the singular where
// one; and the upload closed after a clean one. The file field is emptied each time.
import { File as NodeFile } from 'node:buffer';

import type { CellValue } from 'exceljs';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { messages } from '../../i18n/i18n';
import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';
import { appStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import { rowsOf, startFrameHost, tableCounts, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { seedStore, seedUser } from '../../test_support/seeds';
import { zipBytes } from '../../test_support/zip_bytes';
import { OpeningStockImportPanel } from './OpeningStockImportPanel';
import { MAX_WORKBOOK_DATA_ROWS, MAX_WORKBOOK_FILE_BYTES } from './workbook_limits';

const HEADERS = ['Product', 'Base unit', 'Strip or box', 'Pieces per strip or box', 'Batch', 'Expiry (MM/YYYY)', 'Quantity (strips or boxes)', 'MRP (Rs per strip or box)', 'Trade price (Rs per strip or box)'];

// jsdom's File cannot give its bytes; the browsers the page runs in can, as Node's File does.
const fileOf = (bytes: string | ArrayBuffer, name: string) => new NodeFile([typeof bytes === 'string' ? bytes : new Uint8Array(bytes)], name) as unknown as File;

async function xlsxFile(rows: CellValue[][], name = 'stock.xlsx'): Promise<File> {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  const sheet = workbook.addWorksheet('Opening stock');
  rows.forEach((values) => sheet.addRow(values));
  return fileOf(await workbook.xlsx.writeBuffer(), name);
}

describe('OpeningStockImportPanel', () => {
  let fh: FrameHost;
  let ctx: TestContext;
  let owner: SessionUser;
  const actor = vi.fn<() => Promise<SessionUser | null>>();
  const onImported = vi.fn();

  beforeAll(async () => {
    fh = await startFrameHost();
    ctx = await seedStore();
    owner = await seedUser(ctx, { username: 'amna', role: 'owner', pin: '1111' });
    appStore.setState({ ctx });
  });
  afterAll(async () => {
    appStore.setState({ ctx: null });
    await fh?.stop();
  });
  afterEach(() => {
    cleanup();
    actor.mockReset();
    onImported.mockReset();
  });

  function renderPanel() {
    render(
      <I18nextProvider i18n={messages}>
        <OpeningStockImportPanel actor={actor} onImported={onImported} />
      </I18nextProvider>,
    );
    return screen.getByLabelText<HTMLInputElement>('Upload Excel file');
  }

  async function upload(input: HTMLInputElement, file: File) {
    fireEvent.change(input, { target: { files: [file] } });
    // The field is emptied at once, then the button reads "Loading…" until the work is done: for
    // the 50,001-row sheet that is a real parse, long on a busy machine, so the wait is the case's.
    expect(input.value).toBe('');
    await waitFor(() => expect(screen.getByRole('button', { name: /Upload Excel file/ })).toBeTruthy(), {
      timeout: 110_000,
      interval: 50,
    });
  }

  it.each<[string, () => Promise<File>, string]>([
    [
      'a sheet without the template columns',
      () => xlsxFile([['Product', 'Base unit', 'Batch', 'Quantity'], ['Panadol', 'tablet', 'B1', 5]]),
      'This file is not the opening-stock template: it has no Expiry (MM/YYYY), MRP (Rs per strip or box) column. Download the template and copy your data into it.',
    ],
    ['a template without rows', () => xlsxFile([HEADERS]), 'The file has no stock rows. Type your stock on the “Opening stock” sheet of the template.'],
    ['a file that is no workbook', async () => fileOf('Product,Batch\n', 'stock.xlsx'), 'This file could not be read as an Excel workbook (.xlsx).'],
    ['a file over 20 MB', async () => fileOf(new Uint8Array(MAX_WORKBOOK_FILE_BYTES + 1).buffer, 'stock.xlsx'), 'This file is too large to import: at most 20 MB.'],
    [
      'a file whose sheet declares 1.5 GB unpacked',
      async () => fileOf(zipBytes([{ name: 'xl/worksheets/sheet1.xml', data: '<worksheet/>', deflate: true, declaredSize: 1.5e9 }]).buffer, 'stock.xlsx'),
      'This file is too large to import: at most 64 MB when unpacked.',
    ],
    [
      'good rows, one more than the limit',
      () => xlsxFile([HEADERS, ...Array.from({ length: MAX_WORKBOOK_DATA_ROWS + 1 }, (_, i) => ['Panadol', 'tablet', 'strip', 10, i, '03/2027', 1, 150, 120])]),
      'This file is too large to import: at most 50,000 rows.',
    ],
  ])('tells of %s without asking who acts', { timeout: 120_000 }, async (_case, file, text) => {
    const counts = await tableCounts(ctx);
    const input = renderPanel();
    await upload(input, await file());
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(actor).not.toHaveBeenCalled();
    expect(await tableCounts(ctx)).toEqual(counts);
  });

  it('stops quietly when no one acts', async () => {
    actor.mockResolvedValue(null);
    const counts = await tableCounts(ctx);
    const input = renderPanel();
    await upload(input, await xlsxFile([HEADERS, ['Quiet', 'tablet', 'strip', 10, 'Q1', '03/2027', 1, 10, 8]]));
    await waitFor(() => expect(actor).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Upload Excel file' }).hasAttribute('disabled')).toBe(false));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByText(/rows? imported/)).toBeNull();
    expect(await tableCounts(ctx)).toEqual(counts);
  });

  it('shows each row by its sheet row, and closes the upload after a clean import', async () => {
    actor.mockResolvedValue(owner);
    const input = renderPanel();
    const mixed = await xlsxFile([
      HEADERS,
      ['Panadol', 'tablet', 'strip', 10, 'P1', '03/2027', 5, 150, 120],
      [],
      ['Panadol', 'tablet', 'strip', 10, 'P2', '13/2027', 5, 150, 120],
      ['Brufen', 'tablet', 'strip', 10, 'R1', '04/2027', 2, 90, null],
    ]);
    await upload(input, mixed);
    await screen.findByText('2 rows imported, 1 row with an error. Fix that row in Excel and upload the file again. Rows already imported are skipped as duplicates, never added twice.');
    const lines = screen.getAllByRole('listitem').map((li) => [li.textContent, li.className]);
    expect(lines).toEqual([
      ['Row 2: Imported', 'text-ink'],
      ['Row 4: Enter the expiry as MM/YYYY, e.g. 03/2027', 'text-danger'],
      ['Row 5: Imported: No trade price, so this stock is costed at Rs 0 and its profit will read too high', 'text-warn-ink'],
    ]);
    expect(onImported.mock.calls).toEqual([[2]]);
    expect(actor).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Upload Excel file' }).hasAttribute('disabled')).toBe(false);

    await upload(input, await xlsxFile([HEADERS, ['Panadol', 'tablet', 'strip', 10, 'P2', '3/2027', 1, 150, 120]]));
    await screen.findByText('1 row imported.');
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Row 2: Imported']);
    expect(onImported.mock.calls).toEqual([[2], [1]]);
    expect(screen.getByRole('button', { name: 'Upload Excel file' }).hasAttribute('disabled')).toBe(true);
    expect(await rowsOf(ctx, "SELECT b.batch_no FROM batches b JOIN products p ON p.id = b.product_id WHERE p.name = 'Panadol' ORDER BY 1")).toEqual([['P1'], ['P2']]);
  });
});
