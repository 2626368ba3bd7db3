// An export saved through the real program in serve mode: with no dialog to ask, the file lands
// in the sandbox's Downloads folder under the cleaned name, a large one byte for byte.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { nativeCommands } from '../../data';
import { startFrameHost, type FrameHost } from '../../test_support/frame_host';
import { exportWorkbook } from './export_workbook';
import type { ReportColumn } from './report_column';
import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';

describe('saving an export through the serve host', () => {
  let fh: FrameHost;

  beforeAll(async () => {
    fh = await startFrameHost();
  });
  afterAll(async () => {
    await fh?.stop();
  });

  it('writes "Sales 1/2/2025" as "Sales 1-2-2025.xlsx" in Downloads', async () => {
    const columns: ReportColumn<{ amount: number }>[] = [{ header: 'Amount (Rs)', value: (r) => r.amount, format: 'rs' }];
    const path = await exportWorkbook('Sales 1/2/2025', 'Sales', columns, [{ amount: 12_350 }]);

    const downloads = fh.host.dirs.downloads;
    expect(path).toBe(join(downloads, 'Sales 1-2-2025.xlsx'));
    expect(readdirSync(downloads)).toEqual(['Sales 1-2-2025.xlsx']);
    const { Workbook } = await loadSpreadsheetLibrary();
    const workbook = new Workbook();
    await workbook.xlsx.load(readFileSync(path!) as unknown as ArrayBuffer);
    expect(workbook.getWorksheet('Sales')?.getRow(2).getCell(1).value).toBe(124);
  });

  it('saves a file of a few megabytes byte for byte', async () => {
    // Long enough that its bytes are written digit by digit and the body goes as a Blob.
    let x = 20261215;
    const bytes = Uint8Array.from({ length: 3 * 1024 * 1024 }, (_, i) => {
      x = (Math.imul(x, 1103515245) + 12345) >>> 0;
      return i < 256 ? i : x >>> 24;
    });
    const path = await nativeCommands.saveFile('Big export.xlsx', bytes);
    expect(path).toBe(join(fh.host.dirs.downloads, 'Big export.xlsx'));
    expect(new Uint8Array(readFileSync(path!)).every((b, i) => b === bytes[i])).toBe(true);
    expect(readFileSync(path!).length).toBe(bytes.length);
  });
});
