// @vitest-environment jsdom
// The PCT field's suggestion: computed once the typing settles, the newest request's answer
// wins over an older one that arrives late, and "Use" copies the code.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DomainContext } from '../../data';
import { messages } from '../../i18n/i18n';
import { PCT_SUGGEST_DELAY_MS, PctField } from './PctField';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
beforeEach(() => vi.useFakeTimers());

/** A context whose catalogue reads wait until the test answers them, in any order. */
function catalogueContext() {
  const pending: { sql: string; answer(rows: unknown[][]): void }[] = [];
  const ctx = {
    driver: {
      query: (sql: string) => new Promise<{ rows: unknown }>((resolve) => pending.push({ sql, answer: (rows) => resolve({ rows }) })),
    },
  } as unknown as DomainContext;
  return { ctx, pending };
}

function field(ctx: DomainContext, name: string, value = '', salts: string[] = [], onChange = vi.fn()) {
  return (
    <I18nextProvider i18n={messages}>
      <PctField ctx={ctx} value={value} onChange={onChange} product={{ name, dosageForm: '', categoryName: null, salts }} />
    </I18nextProvider>
  );
}

describe('PctField', () => {
  it('asks once the typing settles and keeps only the newest answer', async () => {
    const { ctx, pending } = catalogueContext();
    const view = render(field(ctx, 'Panad'));
    await act(async () => vi.advanceTimersByTimeAsync(PCT_SUGGEST_DELAY_MS - 1));
    view.rerender(field(ctx, 'Panadol'));
    await act(async () => vi.advanceTimersByTimeAsync(PCT_SUGGEST_DELAY_MS));
    expect(pending).toHaveLength(1);

    view.rerender(field(ctx, 'Huggies Baby Wipes'));
    await act(async () => vi.advanceTimersByTimeAsync(PCT_SUGGEST_DELAY_MS));
    expect(pending).toHaveLength(2);
    // The newer request answers first (no catalogue rows: the name decides), the older one late.
    await act(async () => pending[1].answer([]));
    await act(async () => pending[0].answer([['panadol', 'paracetamol', 'Paracetamol', 'medicine', 'Tablet']]));
    expect(screen.getByText('Suggested 96190020')).toBeTruthy();
    expect(screen.getByText('Baby diapers')).toBeTruthy();
    expect(screen.getByText('from the product name')).toBeTruthy();
  });

  it('offers the salt code with Use, says when it matches, and says when there is none', async () => {
    const { ctx } = catalogueContext();
    const onChange = vi.fn();
    const view = render(field(ctx, 'Fever', '', ['Paracetamol'], onChange));
    await act(async () => vi.advanceTimersByTimeAsync(PCT_SUGGEST_DELAY_MS));
    expect(screen.getByText('from the salt Paracetamol')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Use' }));
    expect(onChange).toHaveBeenCalledWith('30049092');

    view.rerender(field(ctx, 'Fever', '30049092', ['Paracetamol'], onChange));
    expect(screen.getByText('Matches the suggested code.')).toBeTruthy();

    view.rerender(field(ctx, 'Fever', '', ['Omega 3'], onChange));
    await act(async () => vi.advanceTimersByTimeAsync(PCT_SUGGEST_DELAY_MS));
    expect(screen.getByText('No suggested code yet. Add the salt on the Salts tab, or look it up in the code guide.')).toBeTruthy();
  });
});
