// @vitest-environment jsdom
// The code guide when opened to pick: the code in use cannot be picked again, another one is
// handed back and closes the guide, and a search that finds nothing says what to try.
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { messages } from '../../i18n/i18n';
import { PctGuideDialog } from './PctGuideDialog';

afterEach(cleanup);

describe('PctGuideDialog', () => {
  it('picks a code, marks the one in use, and explains an empty search', () => {
    const onPick = vi.fn();
    const onOpenChange = vi.fn();
    render(
      <I18nextProvider i18n={messages}>
        <PctGuideDialog open onOpenChange={onOpenChange} current="30049099" onPick={onPick} />
      </I18nextProvider>,
    );
    const dialog = screen.getByRole('dialog', { name: 'FBR PCT code guide' });
    expect(within(dialog).getByText('Other pharmacy items')).toBeTruthy();
    expect(within(dialog).getByText('Source: Pakistan Customs Tariff F.Y 2026-27 (FBR), chapter 30.')).toBeTruthy();

    const search = within(dialog).getByRole('searchbox');
    fireEvent.change(search, { target: { value: 'other medicines' } });
    expect((within(dialog).getByRole('button', { name: 'In use' }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(search, { target: { value: 'eye drops' } });
    expect(within(dialog).queryByText('Other pharmacy items')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Use this code' }));
    expect(onPick).toHaveBeenCalledWith('30049050');
    expect(onOpenChange).toHaveBeenCalledWith(false);

    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(within(dialog).getByText('No code matches. Try a salt name, or a type such as eye or insulin.')).toBeTruthy();
  });
});
