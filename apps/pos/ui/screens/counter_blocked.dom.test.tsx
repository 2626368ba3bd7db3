// @vitest-environment jsdom
// What a blocked counter is told: the main PC's refusal for another version is read into which
// way to update, and the updates card shows only where this counter can install something.
import { cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';

import { messages } from '../i18n/i18n';
import { CounterBlocked } from './CounterBlocked';

afterEach(cleanup);

function show(code: string, message: string) {
  render(
    <I18nextProvider i18n={messages}>
      <CounterBlocked problem={{ code, message }} navigate={() => {}} />
    </I18nextProvider>,
  );
}

describe('CounterBlocked', () => {
  it.each([
    {
      message: 'This counter runs 0.2.4, but the main PC runs 0.2.5. Update this counter.',
      text: 'Update this counter to version 0.2.5, the version the main PC runs.',
      card: true,
      mainRuns: true,
    },
    {
      message: 'This counter runs 0.2.5, but the main PC runs 0.2.4. Update the main PC first, then restart this counter.',
      text: 'The main PC runs an older version than this counter. Update the main PC first, then restart this counter.',
      card: false,
      mainRuns: false,
    },
    { message: 'something else', text: null, card: true, mainRuns: false },
  ])('reads "$message"', ({ message, text, card, mainRuns }) => {
    show('LAN_VERSION_MISMATCH', message);
    expect(screen.getByText('Update this counter')).toBeTruthy();
    if (text !== null) expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Check for updates' }) !== null).toBe(card);
    // The card is told the main PC's version only when the message names it.
    expect(screen.queryByText('The main PC runs version 0.2.5. This counter can install that version.') !== null).toBe(mainRuns);
  });

  it('shows any other code with its text and Try again', () => {
    show('LAN_NOT_PAIRED', 'This counter must be paired with the main PC again (revoked)');
    expect(screen.getByText('This counter cannot start')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Check for updates' })).toBeNull();
  });
});
