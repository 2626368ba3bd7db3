// @vitest-environment jsdom
// The recovery step on the owner's later visit: no code is made unasked, but the step still
// tells the owner about the maker's safety net when it is set up.
import { cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands } from '../../data';
import { messages } from '../../i18n/i18n';
import { RecoveryStep } from './RecoveryStep';

vi.mock('./use_setup_navigate', () => ({ useSetupNavigate: () => () => {} }));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('recovery step on a later visit', () => {
  it('shows the safety-net notice without issuing a new code', async () => {
    const issue = vi.spyOn(nativeCommands, 'issueRecoveryCode');
    vi.spyOn(nativeCommands, 'escrowStatus').mockResolvedValue({ configured: true, enrolled: false });
    render(
      <I18nextProvider i18n={messages}>
        <RecoveryStep position="store" />
      </I18nextProvider>,
    );
    await screen.findByText(messages.t('setup.recovery.escrowNotice'));
    expect(screen.getByRole('button', { name: 'Make a new code' })).toBeTruthy();
    expect(issue).not.toHaveBeenCalled();
  });
});
