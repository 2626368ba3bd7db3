// @vitest-environment jsdom
// The confirmation dialog's run rules: one run at a time, no closing while it runs, a failure
// stays open with its text, a success closes.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DomainError } from '../../data';
import { messages } from '../../i18n/i18n';
import { ConfirmDialog } from './ConfirmDialog';

afterEach(cleanup);

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('ConfirmDialog', () => {
  it('runs once, cannot be closed while running, keeps a failure open and closes on success', async () => {
    let run = deferred();
    const onConfirm = vi.fn(() => run.promise);
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <ConfirmDialog title="Discard this draft?" confirmLabel="Discard draft" variant="danger" onConfirm={onConfirm} onOpenChange={onOpenChange} />
      </I18nextProvider>,
    );
    const confirm = screen.getByRole('button', { name: 'Discard draft' });
    const cancel = screen.getByRole('button', { name: 'Cancel' });

    fireEvent.click(confirm);
    fireEvent.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(confirm.getAttribute('aria-busy')).toBe('true');
    expect((cancel as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onOpenChange).not.toHaveBeenCalled();

    await act(async () => run.reject(new DomainError('CONFLICT', 'This draft was already sent')));
    expect(screen.getByRole('alert').textContent).toBe('This draft was already sent');
    expect(onOpenChange).not.toHaveBeenCalled();
    expect((cancel as HTMLButtonElement).disabled).toBe(false);

    run = deferred();
    fireEvent.click(confirm);
    expect(screen.queryByRole('alert')).toBeNull();
    await act(async () => run.resolve());
    expect(onConfirm).toHaveBeenCalledTimes(2);
    expect(onOpenChange).toHaveBeenCalledExactlyOnceWith(false);
  });
});
