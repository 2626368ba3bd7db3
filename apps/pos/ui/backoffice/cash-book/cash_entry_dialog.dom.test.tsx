// @vitest-environment jsdom
// The cash book's entry dialog before anything is sent: which accounts each mode offers, which
// amounts it refuses on screen, and how a count stands against the book while it is typed.
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { messages } from '../../i18n/i18n';
import type { CashBookAccount } from './cash_book_reads';
import { CashEntryDialog } from './CashEntryDialog';
import type { EntryRequest } from './entry_modes';

vi.mock('sonner', () => ({ toast: { success: vi.fn(), error: vi.fn() } }));

afterEach(cleanup);

const account = (accountId: string, name: string, group: CashBookAccount['group'], balance: number, started = true): CashBookAccount => ({
  accountId,
  name,
  type: group === 'online' ? 'bank' : group,
  group,
  isActive: true,
  startedAt: started ? 1 : null,
  balance,
  lastCheck: null,
});

const ACCOUNTS = [
  account('cash', 'Cash', 'cash', 102_050),
  account('wallet', 'Easypaisa', 'online', 0, false),
  account('bank', 'Meezan Bank', 'online', 2_345_000),
  account('card', 'Card machine', 'card', 50_000),
];

function open(request: EntryRequest) {
  render(
    <I18nextProvider i18n={messages}>
      <CashEntryDialog request={request} accounts={ACCOUNTS} onClose={() => {}} />
    </I18nextProvider>,
  );
  return screen.getByRole('dialog');
}

const options = (select: HTMLElement) => within(select).getAllByRole('option').map((o) => o.textContent);
const type = (dialog: HTMLElement, label: string, text: string) => fireEvent.change(within(dialog).getByLabelText(label), { target: { value: text } });

describe('the cash book entry dialog', () => {
  it('moves between two different started accounts, the target following the source', () => {
    const dialog = open({ mode: 'move' });
    expect(within(dialog).getByRole('heading').textContent).toBe('Move money');
    const from = within(dialog).getByLabelText('From');
    const to = within(dialog).getByLabelText('To');
    expect(options(from)).toEqual(['Cash', 'Meezan Bank', 'Card machine']);
    expect(options(to)).toEqual(['Meezan Bank', 'Card machine']);
    expect((to as HTMLSelectElement).value).toBe('bank');
    fireEvent.change(from, { target: { value: 'bank' } });
    expect(options(to)).toEqual(['Cash', 'Card machine']);
    expect((to as HTMLSelectElement).value).toBe('cash');
  });

  it('refuses a blank amount at the field, and 0 only for money put in, taken out or moved', () => {
    const cases: [EntryRequest, string, boolean][] = [
      [{ mode: 'owner_in' }, '', true],
      [{ mode: 'owner_out' }, '0', true],
      [{ mode: 'move' }, '0', true],
      [{ mode: 'check', accountId: 'cash' }, '', true],
      [{ mode: 'check', accountId: 'cash' }, '0', false],
      [{ mode: 'opening', accountId: 'wallet' }, '', true],
      [{ mode: 'opening', accountId: 'wallet' }, '0', false],
      [{ mode: 'owner_in' }, '1,500', false],
    ];
    for (const [request, text, refused] of cases) {
      const dialog = open(request);
      fireEvent.change(dialog.querySelector('#entry-amount')!, { target: { value: text } });
      fireEvent.submit(dialog.querySelector('form')!);
      expect(within(dialog).queryByText('Enter the amount in whole rupees') !== null, `${request.mode} ${JSON.stringify(text)}`).toBe(refused);
      cleanup();
    }
  });

  it('words a count of the drawer and a check of another account, with the difference against the book', () => {
    const drawer = open({ mode: 'check', accountId: 'cash' });
    expect(within(drawer).getByRole('heading').textContent).toBe('Count cash');
    within(drawer).getByText('The book says Rs 1,021 should be in the drawer.');
    type(drawer, 'Cash counted (Rs)', '1,000');
    expect(within(drawer).getByText('Against the book:').parentElement?.textContent).toContain('Short Rs 21');
    type(drawer, 'Cash counted (Rs)', '1021');
    within(drawer).getByText('Matches');
    cleanup();

    const bank = open({ mode: 'check', accountId: 'bank' });
    expect(within(bank).getByRole('heading').textContent).toBe('Check Meezan Bank');
    within(bank).getByText('The book says Meezan Bank has Rs 23,450. Enter the balance its app or statement shows.');
    type(bank, 'Balance now (Rs)', '23,455');
    within(bank).getByText('Over Rs 5');
    expect(within(bank).getByRole('button', { name: 'Save check' })).toBeTruthy();
  });
});
