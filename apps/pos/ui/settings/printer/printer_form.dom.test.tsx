// @vitest-environment jsdom
// The printer form's two sides with their services handed in: another PC's row, edited by name
// only, and this PC's printer, whose stored name stays choosable when it is no longer installed.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import type { DeviceRow } from '../../devices';
import { messages } from '../../i18n/i18n';
import { appStore } from '../../kit/store/app_store';
import type { SessionUser } from '../../kit/store/session_user';
import type { StoreSettings } from '../../kit/store/store_settings';
import { OtherPcPrinterForm, type OtherPcPrinterServices } from './OtherPcPrinterForm';
import { ThisPcPrinterForm } from './ThisPcPrinterForm';

const owner: SessionUser = {
  id: 'o-1',
  name: 'Amna Khan',
  username: 'amna',
  role: 'owner',
  maxDiscountBps: 10_000,
  canTransfers: false,
  autoLockMinutes: null,
  theme: null,
};
const ctx = { storeId: 's-1', deviceId: 'd-1' } as unknown as DomainContext;
const counter = {
  id: 'd-2',
  name: 'Counter 2',
  printerName: 'EPSON TM',
  paperWidth: 58,
  cashDrawer: true,
  autoPrint: false,
  billOnly: false,
  deletedAt: null,
} as unknown as DeviceRow;

// jsdom has no ResizeObserver; the switches measure themselves with one.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

function show(node: ReactNode) {
  return render(<I18nextProvider i18n={messages}>{node}</I18nextProvider>);
}

beforeEach(() => {
  appStore.setState({ ctx, session: owner, store: null, lanMode: 'main' });
});
afterEach(cleanup);

describe('printer form for another PC', () => {
  const services = (update: OtherPcPrinterServices['updateDevicePrinter'], row = counter): OtherPcPrinterServices => ({
    readDevice: async () => row,
    updateDevicePrinter: update,
  });

  it('types the name, offers no test slip or drawer kick, and saves that PC\'s row', async () => {
    const update = vi.fn(async () => counter);
    const onSaved = vi.fn();
    show(<OtherPcPrinterForm device={counter} submitLabel="Save" billOnlyOption onSaved={onSaved} services={services(update)} />);
    const name = (await screen.findByLabelText('Printer')) as HTMLInputElement;
    expect([name.tagName, name.value]).toEqual(['INPUT', 'EPSON TM']);
    screen.getByText(/exactly as Windows shows it on Counter 2/);
    expect(screen.queryByRole('button', { name: 'Test print' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Open drawer now' })).toBeNull();
    fireEvent.change(name, { target: { value: 'XP-80' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(update).toHaveBeenCalledWith(ctx, owner, 'd-2', { printerName: 'XP-80', paperWidth: 58, cashDrawer: true, autoPrint: false, billOnly: false });
  });

  it('shows a refused name on its field, and a row deleted since as a failed load', async () => {
    const onSaved = vi.fn();
    const refuse = vi.fn(async () => {
      throw new DomainError(DomainErrorCode.VALIDATION, 'Check the highlighted fields', { fieldErrors: { printerName: ['Printer name is too long'] } });
    });
    show(<OtherPcPrinterForm device={counter} submitLabel="Save" onSaved={onSaved} services={services(refuse)} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Save' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Printer name is too long');
    expect(onSaved).not.toHaveBeenCalled();
    cleanup();

    show(<OtherPcPrinterForm device={counter} submitLabel="Save" services={services(refuse, { ...counter, deletedAt: 5 })} />);
    expect((await screen.findByRole('alert')).textContent).toBe('Something went wrong. Please try again.');
  });
});

describe('printer form for this PC', () => {
  it('keeps a stored printer that is gone from the list, and leaves bill-only alone unless offered', async () => {
    const stored = { printerName: 'Old one', paperWidth: 80, cashDrawer: false, autoPrint: true, billOnly: true } as unknown as StoreSettings;
    const answer = { ...stored, autoPrint: true } as StoreSettings;
    const save = vi.fn(async () => answer);
    const services = { loadStoreSettings: async () => stored, listPrinters: async () => ['A', 'B'], printRaw: vi.fn(), saveThisPcPrinter: save };
    show(<ThisPcPrinterForm submitLabel="Save printer" services={services} />);
    const select = (await screen.findByLabelText('Printer')) as HTMLSelectElement;
    expect([...select.options].map((option) => option.text)).toEqual(['No receipt printer', 'Old one', 'A', 'B']);
    expect(appStore.getState().store).toBe(stored);
    fireEvent.click(screen.getByRole('button', { name: 'Save printer' }));
    await waitFor(() => expect(appStore.getState().store).toBe(answer));
    expect(save).toHaveBeenCalledWith(ctx, owner, { printerName: 'Old one', paperWidth: 80, cashDrawer: false, autoPrint: true });
  });
});
