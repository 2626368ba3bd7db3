// @vitest-environment jsdom
// The restore dialog's rules: what it sends, when it asks the owner, the code prompt, the
// key-recovery request, its enabling rules and the result that only a restart closes.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ApprovalCancelledError, type RequestApproval } from '../auth';
import { nativeCommands, ServiceCallError, shellCalls } from '../data';
import { messages } from '../i18n/i18n';
import { appStore } from '../kit/store/app_store';
import type { SessionUser } from '../kit/store/session_user';
import { restartPage } from './restart_page';
import { restoreArguments, RestoreBackupDialog } from './RestoreBackupDialog';

// The owner-approval provider as the dialog sees it: a request function, or none outside one.
const approval = vi.hoisted(() => ({ request: null as RequestApproval | null }));
vi.mock('../auth', async (original) => ({ ...(await original<object>()), useOptionalOwnerApproval: () => approval.request }));
vi.mock('./restart_page', () => ({ restartPage: vi.fn() }));

const owner: SessionUser = { id: 'owner-1', name: 'Owner', username: 'owner', role: 'owner', maxDiscountBps: 0, canTransfers: false, autoLockMinutes: null, theme: null };
const GENERIC = messages.t('errors.generic');
const RESULT = { backupCreatedAt: Date.UTC(2026, 0, 2, 10, 0), safetyBackup: '/b/pre-restore.qivbak', auditWritten: true };

beforeEach(() => appStore.getState().signIn({ ...owner, id: 'cashier-1', role: 'cashier' }));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  approval.request = null;
  appStore.getState().signOut();
});

function codeRequired() {
  return new ServiceCallError('RECOVERY_CODE_REQUIRED', 'this backup was made on another computer');
}

function renderDialog(node: ReactNode) {
  return render(<I18nextProvider i18n={messages}>{node}</I18nextProvider>);
}

const restoreButton = () => screen.getByRole('button', { name: 'Restore' }) as HTMLButtonElement;

describe('restoreArguments', () => {
  it.each([
    ['code hidden: no code sent', { codeShown: false, code: 'abcd', release: '' }, [null, null]],
    ['code shown, no release: the code as typed', { codeShown: true, code: ' abcd-efgh ', release: '' }, [' abcd-efgh ', null]],
    ['a release wins, trimmed', { codeShown: true, code: 'abcd', release: '  QKR1.x \n' }, [null, 'QKR1.x']],
    ['a blank release counts as none', { codeShown: true, code: '', release: '   ' }, ['', null]],
  ])('%s', (_name, state, [code, release]) => {
    expect(restoreArguments({ path: '/b/x.qivbak', approvalId: 'o', userId: 'u', ...state })).toEqual(['/b/x.qivbak', code, release, 'o', 'u']);
  });
});

describe('RestoreBackupDialog', () => {
  it('asks the owner once across attempts, prompts for the code and sends it', async () => {
    const approve = vi.fn(async () => owner);
    approval.request = approve;
    const restore = vi.spyOn(nativeCommands, 'restoreBackup').mockRejectedValueOnce(codeRequired()).mockResolvedValueOnce(RESULT);
    renderDialog(<RestoreBackupDialog initialPath="/b/other.qivbak" onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreButton()));
    expect(await screen.findByText(messages.t('backup.needsCode'))).toBeTruthy();
    const code = screen.getByLabelText('Owner recovery code');
    expect(document.activeElement).toBe(code);
    expect(restoreButton().disabled).toBe(true);
    fireEvent.change(code, { target: { value: 'abcd efgh' } });
    expect(restoreButton().disabled).toBe(false);
    await act(async () => fireEvent.click(restoreButton()));
    expect(approve).toHaveBeenCalledExactlyOnceWith({ action: 'backup.restore', details: { source: 'file', file: '/b/other.qivbak' } });
    expect(restore.mock.calls).toEqual([
      ['/b/other.qivbak', null, null, 'owner-1', 'cashier-1'],
      ['/b/other.qivbak', 'abcd efgh', null, 'owner-1', 'cashier-1'],
    ]);
    expect(await screen.findByRole('dialog', { name: 'Backup restored' })).toBeTruthy();
  });

  it('ends silently when the approval is cancelled, and shows the generic text without a provider', async () => {
    const restore = vi.spyOn(nativeCommands, 'restoreBackup');
    approval.request = async () => Promise.reject(new ApprovalCancelledError());
    renderDialog(<RestoreBackupDialog initialPath="/b/a.qivbak" onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreButton()));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(restore).not.toHaveBeenCalled();

    cleanup();
    approval.request = null;
    renderDialog(<RestoreBackupDialog initialPath="/b/a.qivbak" onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreButton()));
    expect(screen.getByRole('alert').textContent).toBe(GENERIC);
    expect(restore).not.toHaveBeenCalled();

    cleanup();
    restore.mockResolvedValue(RESULT);
    renderDialog(<RestoreBackupDialog initialPath="/b/a.qivbak" requireOwnerApproval={false} onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreButton()));
    expect(restore).toHaveBeenCalledExactlyOnceWith('/b/a.qivbak', null, null, null, 'cashier-1');
  });

  it('browses for a backup file, and without a path nothing can start', async () => {
    const open = vi.spyOn(shellCalls, 'openFile').mockResolvedValue('/media/usb/a.qivbak');
    renderDialog(<RestoreBackupDialog requireOwnerApproval={false} onOpenChange={() => {}} />);
    expect(restoreButton().disabled).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Browse' })));
    expect(open).toHaveBeenCalledExactlyOnceWith('Restore from backup', [{ name: 'Quorvex backup', extensions: ['qivbak'] }]);
    expect((screen.getByLabelText('Backup file') as HTMLInputElement).value).toBe('/media/usb/a.qivbak');
    expect(restoreButton().disabled).toBe(false);
  });

  it('offers the release field only after a request, copies the request, and sends only the release', async () => {
    const restore = vi.spyOn(nativeCommands, 'restoreBackup').mockRejectedValueOnce(codeRequired()).mockResolvedValueOnce(RESULT);
    vi.spyOn(nativeCommands, 'escrowRequest').mockResolvedValue('QKE1.request');
    const write = vi.fn().mockRejectedValueOnce(new Error('denied')).mockResolvedValueOnce(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: write }, configurable: true });
    renderDialog(<RestoreBackupDialog initialPath="/b/other.qivbak" requireOwnerApproval={false} onOpenChange={() => {}} />);
    await act(async () => fireEvent.click(restoreButton()));
    expect(screen.queryByLabelText('Kelvo release code')).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Get a recovery request' })));
    expect((screen.getByLabelText('Send this request to Kelvo') as HTMLInputElement).value).toBe('QKE1.request');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy' })));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy' })));
    expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Owner recovery code'), { target: { value: 'abcd' } });
    fireEvent.change(screen.getByLabelText('Kelvo release code'), { target: { value: ' QKR1.release ' } });
    await act(async () => fireEvent.click(restoreButton()));
    expect(restore.mock.calls[1]).toEqual(['/b/other.qivbak', null, 'QKR1.release', null, 'cashier-1']);
  });

  it('cannot close while restoring; the result warns of a missing audit row and restarts at "/"', async () => {
    let finish!: (r: typeof RESULT) => void;
    vi.spyOn(nativeCommands, 'restoreBackup').mockReturnValue(new Promise((res) => (finish = res)));
    const onOpenChange = vi.fn();
    renderDialog(<RestoreBackupDialog initialPath="/b/a.qivbak" requireOwnerApproval={false} onOpenChange={onOpenChange} />);
    await act(async () => fireEvent.click(restoreButton()));
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onOpenChange).not.toHaveBeenCalled();

    await act(async () => finish({ ...RESULT, auditWritten: false }));
    expect(screen.getByRole('alert').textContent).toBe(messages.t('backup.auditMissing'));
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Backup restored' })).toBeTruthy();
    expect(onOpenChange).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Restart the app' }));
    expect(restartPage).toHaveBeenCalledTimes(1);
  });
});
