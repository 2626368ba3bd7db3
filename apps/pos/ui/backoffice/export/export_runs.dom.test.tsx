// @vitest-environment jsdom
// What the export buttons do: which rows and columns go out, under which names, and where the
// audit row falls (before the save in the report table, so a cancelled save keeps it; after the
// workbook for the lone button); a failure ends in an error toast.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { DomainError, nativeCommands } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import type { StoreSettings } from '../../kit/store/store_settings';
import { messages } from '../../i18n/i18n';
import { ExportButton } from './ExportButton';
import type { ReportColumn } from './report_column';
import { ReportTable } from './ReportTable';
import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';

const { events, toasts } = vi.hoisted(() => ({
  events: [] as unknown[][],
  toasts: { success: vi.fn(), error: vi.fn() },
}));
vi.mock('sonner', () => ({ toast: toasts }));
vi.mock('../../auth', () => ({ auditAsSessionUser: async (...args: unknown[]) => void events.push(['audit', ...args]) }));
vi.mock('../../kit/print/print_html', () => ({ printHtml: (html: string) => void events.push(['print', html]) }));

interface Row {
  name: string;
  paisa: number;
}

const columns: ReportColumn<Row>[] = [
  { header: 'Customer', value: (r) => r.name },
  { header: 'Balance (Rs)', value: (r) => r.paisa, format: 'rs' },
  { header: 'Actions', value: () => null, screenOnly: true },
];
const shown: Row[] = [{ name: 'Shown', paisa: 100 }];
const everyRow: Row[] = [
  { name: 'Ahmed & Sons', paisa: 250_000 },
  { name: 'Bilal', paisa: 50 },
];

async function savedWorkbook(call: unknown[]) {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  await workbook.xlsx.load(Buffer.from(call[2] as Uint8Array) as unknown as ArrayBuffer);
  const sheet = workbook.worksheets[0];
  return { name: sheet.name, rows: sheet.getSheetValues().filter(Boolean).map((row) => (row as unknown[]).slice(1)) };
}

// jsdom's Blob has no arrayBuffer(), which the web view's has; read it the older way.
if (!('arrayBuffer' in Blob.prototype)) {
  Object.defineProperty(Blob.prototype, 'arrayBuffer', {
    value(this: Blob) {
      return new Promise<ArrayBuffer>((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result as ArrayBuffer);
        reader.onerror = () => reject(reader.error);
        reader.readAsArrayBuffer(this);
      });
    },
  });
}

// The spreadsheet library is loaded on first use; loading it takes seconds on a busy machine,
// longer than a waitFor waits, so it is loaded once before the tests.
beforeAll(async () => {
  await loadSpreadsheetLibrary();
}, 60_000);

beforeEach(() => {
  events.length = 0;
  vi.spyOn(nativeCommands, 'saveFile').mockImplementation(async (fileName, bytes) => {
    events.push(['save', fileName, bytes]);
    return null;
  });
  useAppStore.setState({ store: { storeName: 'Shifa <Pharmacy>' } as StoreSettings, appInfo: null });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  toasts.error.mockClear();
});

function table(props: { exportRows?: () => Promise<Row[]>; footer?: string } = {}) {
  render(
    <I18nextProvider i18n={messages}>
      <ReportTable title="Customers" subtitle="March 2025" columns={columns} rows={shown} rowKey={(r) => r.name} {...props} />
    </I18nextProvider>,
  );
}

describe('ReportTable exports', () => {
  it('audits, then saves every row without screen-only columns under title and subtitle', async () => {
    table({ exportRows: async () => everyRow, footer: 'Balances as of today' });
    fireEvent.click(screen.getByRole('button', { name: 'Excel' }));
    await waitFor(() => expect(events).toHaveLength(2));

    expect(events[0]).toEqual(['audit', 'report.exported', { report: 'Customers', format: 'excel', rows: 2 }]);
    expect(events[1].slice(0, 2)).toEqual(['save', 'Customers March 2025.xlsx']);
    expect(await savedWorkbook(events[1])).toEqual({
      name: 'Customers',
      rows: [['Customer', 'Balance (Rs)'], ['Ahmed & Sons', 2500], ['Bilal', 1], ['Balances as of today']],
    });
    // The cancelled save is silent, and the audit row stays written.
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it('prints the shown rows under the store name, with the footer and the credit line as the footnote', async () => {
    table({ footer: 'Balances as of today' });
    fireEvent.click(screen.getByRole('button', { name: 'Print / PDF' }));
    await waitFor(() => expect(events).toHaveLength(2));

    expect(events[0]).toEqual(['audit', 'report.exported', { report: 'Customers', format: 'pdf', rows: 1 }]);
    const doc = new DOMParser().parseFromString(String(events[1][1]), 'text/html');
    expect(doc.querySelector('h1')?.textContent).toBe('Shifa <Pharmacy>: Customers');
    expect([...doc.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['Customer', 'Balance (Rs)']);
    expect(doc.querySelector('.footnote')?.textContent).toBe('Balances as of today · Quorvex by Kelvo');
  });

  it('shows a failure as an error toast and frees the buttons', async () => {
    table({ exportRows: () => Promise.reject(new DomainError('VALIDATION', 'This export has 20001 rows, more than the 20000 the app can export at once. Narrow the filters and try again.')) });
    fireEvent.click(screen.getByRole('button', { name: 'Excel' }));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledTimes(1));
    expect(toasts.error.mock.calls[0][0]).toMatch(/^This export has 20001 rows/);
    expect(events).toEqual([]);
    await waitFor(() => expect((screen.getByRole('button', { name: 'Excel' }) as HTMLButtonElement).disabled).toBe(false));
  });
});

describe('ExportButton', () => {
  it('writes the workbook under its file name first, then the audit row', async () => {
    render(
      <I18nextProvider i18n={messages}>
        <ExportButton fileName="Customers" title="Customers" columns={columns} rows={shown} exportRows={async () => everyRow} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Excel' }));
    await waitFor(() => expect(events).toHaveLength(2));
    expect(events[0].slice(0, 2)).toEqual(['save', 'Customers.xlsx']);
    expect(events[1]).toEqual(['audit', 'report.exported', { report: 'Customers', format: 'excel', rows: 2 }]);
  });
});
