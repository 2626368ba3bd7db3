// @vitest-environment jsdom
// The backup page's views and its copy actions: the counter view, a failed or empty list, which
// copy actions ask for a folder, and a copy whose record fails.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DomainError, nativeCommands, ServiceCallError, shellCalls, type BackupEntry } from '../data';
import { messages } from '../i18n/i18n';
import { appStore } from '../kit/store/app_store';
import type { SessionUser } from '../kit/store/session_user';
import { BackupPage } from './BackupPage';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
const copyState = vi.hoisted(() => ({
  state: { externalDir: null as string | null, lastExternalAt: null as number | null },
  record: vi.fn(async () => {}),
}));
vi.mock('sonner', () => ({ toast: toasts }));
vi.mock('../kit/store/require_domain_context', () => ({ requireDomainContext: () => ({}) }));
vi.mock('./external_copy', () => ({
  loadExternalCopyState: async () => copyState.state,
  recordExternalCopy: copyState.record,
}));

const owner: SessionUser = { id: 'owner-1', name: 'Owner', username: 'owner', role: 'owner', maxDiscountBps: 0, canTransfers: false, autoLockMinutes: null, theme: null };
const LATEST: BackupEntry = { name: 'manual-20261214-080000.qivbak', path: '/b/manual-20261214-080000.qivbak', kind: 'manual', createdAt: Date.UTC(2026, 11, 14, 8), size: 2_097_152 };
const DAILY: BackupEntry = { name: 'daily-2026-12-13.qivbak', path: '/b/daily-2026-12-13.qivbak', kind: 'daily', createdAt: Date.UTC(2026, 11, 13, 8), size: 1_536 };

beforeEach(() => {
  appStore.getState().signIn(owner);
  appStore.getState().setLanMode('single');
  copyState.state = { externalDir: null, lastExternalAt: null };
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  toasts.success.mockReset();
  toasts.error.mockReset();
  copyState.record.mockReset();
  appStore.getState().signOut();
});

async function renderPage() {
  render(
    <I18nextProvider i18n={messages}>
      <BackupPage />
    </I18nextProvider>,
  );
  await act(async () => {});
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('BackupPage', () => {
  it('on a counter shows the notice, no copy card, no row actions and no restore', async () => {
    appStore.getState().setLanMode('counter');
    vi.spyOn(nativeCommands, 'listBackups').mockResolvedValue([LATEST]);
    await renderPage();
    expect(screen.getByRole('note').textContent).toContain(messages.t('counters.managed.backup'));
    expect(screen.queryByText('Copy latest backup')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Copy to…' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Restore' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Restore from file…' })).toBeNull();
    expect(screen.getByText('2.0 MB')).toBeTruthy();
  });

  it('shows a failed list as an alert over an empty table, and an empty list disables copying', async () => {
    vi.spyOn(nativeCommands, 'listBackups').mockRejectedValue(new ServiceCallError('IO_ERROR', 'io error: denied'));
    await renderPage();
    expect(screen.getByRole('alert').textContent).toBe(messages.t('errors.IO_ERROR'));
    expect(screen.getByText('No backups yet.')).toBeTruthy();

    cleanup();
    vi.spyOn(nativeCommands, 'listBackups').mockResolvedValue([]);
    copyState.state = { externalDir: '/media/usb', lastExternalAt: Date.UTC(2026, 11, 1) };
    await renderPage();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(button('Copy latest backup').disabled).toBe(true);
    expect(button('Change folder').disabled).toBe(true);
  });

  it('asks for a folder only where it must, and copies the latest to the recorded one', async () => {
    vi.spyOn(nativeCommands, 'listBackups').mockResolvedValue([LATEST, DAILY]);
    const copy = vi.spyOn(nativeCommands, 'copyBackup').mockResolvedValue('/x');
    const choose = vi.spyOn(shellCalls, 'chooseFolder').mockResolvedValue('/media/picked');
    copyState.state = { externalDir: '/media/usb', lastExternalAt: Date.UTC(2026, 11, 1) };
    await renderPage();

    await act(async () => fireEvent.click(button('Copy latest backup')));
    expect(choose).not.toHaveBeenCalled();
    expect(copy).toHaveBeenLastCalledWith(LATEST.name, '/media/usb');
    expect(copyState.record).toHaveBeenLastCalledWith({}, owner, '/media/usb');
    expect(toasts.success).toHaveBeenLastCalledWith('Backup copied to /media/usb');

    await act(async () => fireEvent.click(button('Change folder')));
    expect(choose).toHaveBeenCalledTimes(1);
    expect(copy).toHaveBeenLastCalledWith(LATEST.name, '/media/picked');

    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'Copy to…' })[1]));
    expect(choose).toHaveBeenCalledTimes(2);
    expect(copy).toHaveBeenLastCalledWith(DAILY.name, '/media/picked');

    // A cancelled pick ends the action.
    choose.mockResolvedValueOnce(null);
    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'Copy to…' })[0]));
    expect(copy).toHaveBeenCalledTimes(3);
  });

  it('asks for a folder when none is recorded, and a failed record after the copy is an error toast', async () => {
    vi.spyOn(nativeCommands, 'listBackups').mockResolvedValue([LATEST]);
    const copy = vi.spyOn(nativeCommands, 'copyBackup').mockResolvedValue('/x');
    vi.spyOn(shellCalls, 'chooseFolder').mockResolvedValue('/media/usb');
    copyState.record.mockRejectedValueOnce(new DomainError('FORBIDDEN', 'You do not have permission to do this'));
    await renderPage();
    expect(screen.getByText(messages.t('backup.externalNone'))).toBeTruthy();
    await act(async () => fireEvent.click(button('Copy latest backup')));
    expect(copy).toHaveBeenCalledTimes(1);
    expect(toasts.success).not.toHaveBeenCalled();
    expect(toasts.error).toHaveBeenCalledTimes(1);
    expect(screen.getByText(messages.t('backup.externalNone'))).toBeTruthy();
  });
});
