// @vitest-environment jsdom
// The inventory's import dialog over the real program, a cashier signed in: a cancelled owner
// approval imports nothing and says nothing; the owner's PIN imports the file as that owner.
import { File as NodeFile } from 'node:buffer';

import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { OwnerApprovalProvider } from '../../auth';
import { messages } from '../../i18n/i18n';
import { loadSpreadsheetLibrary } from '../../kit/files/spreadsheet_library';
import type { SessionUser } from '../../kit/store/session_user';
import { closeCashierScreen, openCashierScreen } from '../../test_support/cashier_screen';
import { HOST_WAIT, auditRows, rowsOf, tableCounts, type FrameHost, type TestContext } from '../../test_support/frame_host';
import { OpeningStockImportDialog } from './OpeningStockImportDialog';

async function stockFile(): Promise<File> {
  const { Workbook } = await loadSpreadsheetLibrary();
  const workbook = new Workbook();
  const sheet = workbook.addWorksheet('Stock');
  sheet.addRow(['Product', 'Base unit', 'Batch', 'Expiry', 'Quantity', 'MRP']);
  sheet.addRow(['Ventolin inhaler', 'inhaler', 'V1', '08/2027', 3, 650]);
  // jsdom's File cannot give its bytes; the browsers the page runs in can, as Node's File does.
  return new NodeFile([new Uint8Array(await workbook.xlsx.writeBuffer())], 'stock.xlsx') as unknown as File;
}

describe('OpeningStockImportDialog', () => {
  let fh: FrameHost;
  let c: TestContext;
  let owner: SessionUser;
  let cashier: SessionUser;

  beforeAll(async () => {
    ({ fh, c, owner, cashier } = await openCashierScreen());
  });
  afterEach(() => cleanup());
  afterAll(async () => {
    await closeCashierScreen(fh);
  });

  it('imports as the owner who approved, and nothing while the approval is cancelled', async () => {
    const onImported = vi.fn();
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <OwnerApprovalProvider>
          <OpeningStockImportDialog onOpenChange={onOpenChange} onImported={onImported} />
        </OwnerApprovalProvider>
      </I18nextProvider>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Import stock from Excel' });
    expect(within(dialog).getByText(/Fill the same template as in setup/)).toBeTruthy();
    const input = within(dialog).getByLabelText<HTMLInputElement>('Upload Excel file');
    const counts = await tableCounts(c);

    fireEvent.change(input, { target: { files: [await stockFile()] } });
    const asked = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.click(within(asked).getByRole('button', { name: 'Cancel' })));
    await vi.waitFor(() => expect(within(dialog).getByRole('button', { name: 'Upload Excel file' }).hasAttribute('disabled')).toBe(false), HOST_WAIT);
    expect(within(dialog).queryByRole('alert')).toBeNull();
    expect(within(dialog).queryByText(/rows? imported/)).toBeNull();
    expect(await tableCounts(c)).toEqual(counts);

    fireEvent.change(input, { target: { files: [await stockFile()] } });
    const approval = await screen.findByRole('dialog', { name: 'Owner approval needed' });
    await act(async () => fireEvent.change(within(approval).getByLabelText('PIN'), { target: { value: '1357' } }));
    await within(dialog).findByText('1 row imported.', {}, HOST_WAIT);
    expect(onImported.mock.calls).toEqual([[1]]);
    expect(await rowsOf(c, "SELECT m.qty_base, m.user_id FROM stock_movements m JOIN batches b ON b.id = m.batch_id WHERE b.batch_no = 'V1'")).toEqual([[3, owner.id]]);
    expect(await auditRows(c, 'inventory.opening_stock_imported')).toEqual([expect.objectContaining({ userId: owner.id, details: { rowCount: 1 } })]);
    expect(await auditRows(c, 'auth.owner_approval')).toEqual([
      expect.objectContaining({ userId: cashier.id, approvedBy: owner.id, details: { approvedAction: 'inventory.stock_imported' } }),
    ]);

    // The footer's Close, beside the corner's.
    fireEvent.click(within(dialog).getByText('Close'));
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
  });
});
