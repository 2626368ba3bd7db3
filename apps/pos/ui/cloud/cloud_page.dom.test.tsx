// @vitest-environment jsdom
// Settings > Cloud over a held cloud_status: what each kind of PC and status shows, and what the
// page's buttons do with the answers of their commands.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, ServiceCallError } from '../data';
import { messages } from '../i18n/i18n';
import { useAppStore, type LanMode } from '../kit/store/app_store';
import type { CloudStatus } from '../kit/store/cloud_status';
import { cloudStatus } from '../test_support/cloud_status';
import { CloudPage } from './CloudPage';

vi.mock('sonner', () => ({ toast: { success: vi.fn(), error: vi.fn() } }));

const linked = cloudStatus();
const troubled = cloudStatus({ state: 'attention', lastError: 'DEVICE_INACTIVE', parked: 2, pending: 4 });
const notLinked = cloudStatus({ linked: false, state: 'hidden' });

let answer: () => Promise<CloudStatus>;

beforeEach(() => {
  vi.spyOn(nativeCommands, 'cloudStatus').mockImplementation(() => answer());
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.mocked(toast.success).mockClear();
  vi.mocked(toast.error).mockClear();
  useAppStore.setState({ lanMode: 'single' });
});

async function showPage(lanMode: LanMode, status: CloudStatus | Error) {
  useAppStore.setState({ lanMode });
  answer = () => (status instanceof Error ? Promise.reject(status) : Promise.resolve(status));
  await act(async () => {
    render(
      <I18nextProvider i18n={messages}>
        <CloudPage />
      </I18nextProvider>,
    );
  });
}

const t = (key: string, args?: Record<string, unknown>) => messages.t(key, args) as string;
const shown = (key: string, args?: Record<string, unknown>) => screen.queryByText(t(key, args)) !== null;
const button = (key: string) => screen.queryByRole('button', { name: t(key) }) as HTMLButtonElement | null;

describe('CloudPage', () => {
  it.each<[string, LanMode, CloudStatus | Error, Record<string, boolean>]>([
    ['a failing status', 'main', new Error('main PC away'), { loading: true, intro: false, backUp: false }],
    ['a main PC not linked', 'main', notLinked, { intro: true, backUp: false, managed: false }],
    ['a build without cloud settings', 'single', { ...notLinked, configured: false }, { notConfigured: true, intro: false }],
    ['a main PC linked and well', 'main', linked, { rows: true, backUp: true, relink: false, parked: false }],
    ['a main PC moved away from, with parked rows', 'main', troubled, { rows: true, relink: true, parked: true, backUp: true }],
    ['a counter whose main PC is not linked', 'counter', notLinked, { managed: true, cloudOff: true, intro: false, backUp: false }],
    ['a counter whose main PC has trouble', 'counter', troubled, { managed: true, rows: true, relink: false, parked: false, backUp: true }],
  ])('%s', async (_name, lanMode, status, want) => {
    await showPage(lanMode, status);
    const seen: Record<string, boolean> = {
      loading: shown('common.loading'),
      intro: button('cloud.turnOn') !== null,
      notConfigured: shown('cloud.notConfigured'),
      managed: shown('counters.managed.cloud'),
      cloudOff: shown('counters.managed.cloudOff'),
      rows: shown('cloud.lastBackup'),
      relink: shown('cloud.deviceInactive'),
      parked: shown('cloud.parked', { count: 2 }),
      backUp: button('cloud.syncNow') !== null,
    };
    expect(Object.fromEntries(Object.keys(want).map((k) => [k, seen[k]]))).toEqual(want);
    expect(shown('cloud.auditLocal')).toBe(true);
  });

  it('shows the rows of a linked status, and disables Back up now until its time', async () => {
    const lastPushAt = Date.UTC(2025, 2, 5, 10, 7);
    await showPage('main', { ...linked, state: 'uploading', pending: 7, lastPushAt, nextManualAt: Date.now() + 600_000 });
    expect(screen.getByText('Uploading 7 changes')).toBeTruthy();
    expect(screen.getByText('5 Mar 2025, 3:07 PM')).toBeTruthy();
    expect(screen.getByText('7')).toBeTruthy();
    expect(button('cloud.syncNow')?.disabled).toBe(true);
    expect(screen.getByText(/^You backed up by hand already\. You can do it again at \d{1,2}:\d\d [AP]M\./)).toBeTruthy();
  });

  it('retries and backs up with a toast and a fresh status, and a failure only toasts', async () => {
    await showPage('main', troubled);
    const retry = vi.spyOn(nativeCommands, 'cloudRetryParked').mockResolvedValue(2);
    const backUp = vi.spyOn(nativeCommands, 'cloudBackupNow').mockRejectedValue(new ServiceCallError('CLOUD_BACKUP_TOO_SOON', 'too soon'));
    const asked = vi.mocked(nativeCommands.cloudStatus).mock.calls.length;

    await act(async () => fireEvent.click(button('cloud.retry')!));
    expect(retry).toHaveBeenCalledOnce();
    expect(toast.success).toHaveBeenCalledWith('Trying again');
    expect(nativeCommands.cloudStatus).toHaveBeenCalledTimes(asked + 1);

    await act(async () => fireEvent.click(button('cloud.syncNow')!));
    expect(backUp).toHaveBeenCalledOnce();
    expect(toast.error).toHaveBeenCalledWith(t('errors.CLOUD_BACKUP_TOO_SOON'));
    expect(nativeCommands.cloudStatus).toHaveBeenCalledTimes(asked + 1);
  });

  it('keeps the move dialog open with its failure, and closes it with a fresh status once linked', async () => {
    await showPage('main', troubled);
    const link = vi
      .spyOn(nativeCommands, 'cloudLink')
      .mockRejectedValueOnce(new ServiceCallError('CLOUD_OFFLINE', 'no route'))
      .mockResolvedValueOnce(linked);
    fireEvent.click(button('cloud.relink')!);
    const dialog = screen.getByRole('dialog', { name: t('cloud.relinkTitle') });
    const confirm = () => fireEvent.click(within(dialog).getByRole('button', { name: t('cloud.relink') }));
    await act(async () => confirm());
    expect(dialog.textContent).toContain(t('errors.CLOUD_OFFLINE'));

    answer = () => Promise.resolve(linked);
    await act(async () => confirm());
    expect(link).toHaveBeenCalledTimes(2);
    expect(toast.success).toHaveBeenCalledWith('Cloud backup is on');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shown('cloud.deviceInactive')).toBe(false);
  });
});
