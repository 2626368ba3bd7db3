// @vitest-environment jsdom
// The restore from the cloud: the owner asked once across attempts, a closed approval silent, no
// provider where one is needed, no closing while it runs, and the result that only restarts.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ApprovalCancelledError, type RequestApproval } from '../auth';
import { restartPage } from '../backup';
import { nativeCommands, ServiceCallError } from '../data';
import { messages } from '../i18n/i18n';
import { appStore } from '../kit/store/app_store';
import type { RestoreReport } from '../kit/store/cloud_status';
import type { SessionUser } from '../kit/store/session_user';
import { deferred } from '../test_support/deferred';
import { CloudRestoreDialog } from './CloudRestoreDialog';

const approval = vi.hoisted(() => ({ request: null as RequestApproval | null }));
vi.mock('../auth', async (original) => ({ ...(await original<object>()), useOptionalOwnerApproval: () => approval.request }));
vi.mock('../backup/restart_page', () => ({ restartPage: vi.fn() }));

const owner: SessionUser = { id: 'owner-1', name: 'Owner', username: 'owner', role: 'owner', maxDiscountBps: 0, canTransfers: false, autoLockMinutes: null, theme: null };
const REPORT: RestoreReport = { tables: 38, rows: 1520, foreignKeyIssues: 0, auditWritten: true };
const OFFLINE = messages.t('errors.CLOUD_OFFLINE');

beforeEach(() => appStore.getState().signIn({ ...owner, id: 'cashier-1', role: 'cashier' }));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  approval.request = null;
  appStore.getState().signOut();
});

function renderDialog(node: ReactNode) {
  return render(<I18nextProvider i18n={messages}>{node}</I18nextProvider>);
}

const restoreNow = () => screen.getByRole('button', { name: 'Restore now' }) as HTMLButtonElement;

describe('CloudRestoreDialog', () => {
  it('asks the owner once across attempts and shows a failure in the dialog for another try', async () => {
    const approve = vi.fn(async () => owner);
    approval.request = approve;
    const restore = vi
      .spyOn(nativeCommands, 'cloudRestore')
      .mockRejectedValueOnce(new ServiceCallError('CLOUD_OFFLINE', 'could not connect'))
      .mockResolvedValueOnce(REPORT);
    renderDialog(<CloudRestoreDialog onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreNow()));
    expect(screen.getByRole('alert').textContent).toBe(OFFLINE);
    expect(screen.getByRole('dialog', { name: 'Restore from the cloud' })).toBeTruthy();

    await act(async () => fireEvent.click(restoreNow()));
    expect(approve).toHaveBeenCalledExactlyOnceWith({ action: 'backup.restore', details: { source: 'cloud' } });
    expect(restore.mock.calls).toEqual([
      ['owner-1', 'cashier-1'],
      ['owner-1', 'cashier-1'],
    ]);
    expect(screen.getByRole('dialog', { name: 'Restored from the cloud' }).textContent).toContain('1520 records were downloaded and checked.');
  });

  it('ends silently when the approval is closed, fails with the generic text without a provider, and asks no one when told not to', async () => {
    const restore = vi.spyOn(nativeCommands, 'cloudRestore').mockResolvedValue(REPORT);
    approval.request = async () => Promise.reject(new ApprovalCancelledError());
    renderDialog(<CloudRestoreDialog onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreNow()));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(restoreNow().disabled).toBe(false);

    cleanup();
    approval.request = null;
    renderDialog(<CloudRestoreDialog onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreNow()));
    expect(screen.getByRole('alert').textContent).toBe(messages.t('errors.generic'));
    expect(restore).not.toHaveBeenCalled();

    cleanup();
    appStore.getState().signOut();
    renderDialog(<CloudRestoreDialog requireOwnerApproval={false} onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreNow()));
    expect(restore).toHaveBeenCalledExactlyOnceWith(null, null);
  });

  it('cannot close while restoring; one row reads singular, a missing audit row warns, and only Restart leaves', async () => {
    const held = deferred<RestoreReport>();
    vi.spyOn(nativeCommands, 'cloudRestore').mockReturnValue(held.promise);
    const onOpenChange = vi.fn();
    renderDialog(<CloudRestoreDialog requireOwnerApproval={false} onOpenChange={onOpenChange} />);
    await act(async () => fireEvent.click(restoreNow()));
    expect(screen.getByText('Downloading and checking your data… this can take a few minutes.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    expect(restoreNow().disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onOpenChange).not.toHaveBeenCalled();

    await act(async () => held.resolve({ ...REPORT, rows: 1, auditWritten: false }));
    const done = screen.getByRole('dialog', { name: 'Restored from the cloud' });
    expect(done.textContent).toContain('1 record was downloaded and checked.');
    expect(screen.getByRole('alert').textContent).toBe(messages.t('backup.auditMissing'));
    fireEvent.keyDown(done, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Restored from the cloud' })).toBeTruthy();
    expect(onOpenChange).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Restart the app' }));
    expect(restartPage).toHaveBeenCalledTimes(1);
  });
});
