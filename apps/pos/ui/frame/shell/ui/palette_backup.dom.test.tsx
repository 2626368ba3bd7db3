// @vitest-environment jsdom
// The palette's "Back up now": offered only to users who may back up, it makes a manual backup
// and says so.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands } from '../../../data';
import { messages } from '../../../i18n/i18n';
import type { SessionUser } from '../../../kit/store/session_user';
import { CommandPalette } from './CommandPalette';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));
vi.mock('@tanstack/react-router', () => ({ useNavigate: () => async () => {} }));

// jsdom has no layout; the palette's list only needs these to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
Element.prototype.scrollIntoView ??= () => {};

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  toasts.success.mockReset();
  toasts.error.mockReset();
});

function user(role: 'owner' | 'cashier'): SessionUser {
  return { id: `u-${role}`, name: role, username: role, role, maxDiscountBps: 0, canTransfers: false, autoLockMinutes: null, theme: null };
}

function renderPalette(role: 'owner' | 'cashier') {
  render(
    <I18nextProvider i18n={messages}>
      <CommandPalette open onOpenChange={() => {}} user={user(role)} flags={{ cloud: false, shifts: false }} />
    </I18nextProvider>,
  );
}

describe('the palette\'s "Back up now"', () => {
  it('is offered only with the backup permission', () => {
    renderPalette('cashier');
    expect(screen.queryByText('Back up now')).toBeNull();
    cleanup();
    renderPalette('owner');
    expect(screen.getByText('Back up now')).toBeTruthy();
  });

  it('makes a backup and toasts "Backup saved"; a failure is an error toast', async () => {
    const create = vi.spyOn(nativeCommands, 'createBackup').mockResolvedValue({
      name: 'manual-20261214-080000.qivbak',
      path: '/b/manual-20261214-080000.qivbak',
      kind: 'manual',
      createdAt: 1,
      size: 10,
    });
    renderPalette('owner');
    await act(async () => fireEvent.click(screen.getByText('Back up now')));
    expect(create).toHaveBeenCalledTimes(1);
    expect(toasts.success).toHaveBeenCalledExactlyOnceWith('Backup saved');

    cleanup();
    create.mockRejectedValue(new Error('disk full'));
    renderPalette('owner');
    await act(async () => fireEvent.click(screen.getByText('Back up now')));
    expect(toasts.success).toHaveBeenCalledTimes(1);
    expect(toasts.error).toHaveBeenCalledTimes(1);
  });
});
