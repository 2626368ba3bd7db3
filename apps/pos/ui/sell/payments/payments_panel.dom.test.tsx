// @vitest-environment jsdom
// The payments panel driven as the selling screen drives it: the screen keeps the rows and the
// credit switch and plans them on every change; the panel only shows and reports. Covers when
// the complete button is on, splitting and removing rows, credit on and off with the limit
// warning (after cash already entered, only the rest goes on account), the bill's figures
// and the bill-only PC.
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { PaymentAccount } from '../../backoffice';
import { messages } from '../../i18n/i18n';
import { accountRecord } from '../../test_support/payment_account_records';
import type { Quote, QuoteLine } from '../quote';
import { defaultPaymentRows } from './payment_rows';
import type { PaymentsCustomer } from './payments_customer';
import { PaymentsPanel, type PaymentsPanelProps } from './PaymentsPanel';
import { planPayments } from './plan_payments';

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const rs = (rupees: number) => rupees * 100;
const cash = accountRecord('cash', 'cash', { name: 'Cash' });
const card = accountRecord('card', 'card', { name: 'Card', requireReference: true });

function quoteOf(total: number, more: Partial<Quote> = {}): Quote {
  return {
    lines: [{ index: 0 } as QuoteLine],
    subtotal: total,
    discount: 0,
    total,
    tax: 0,
    staffDiscount: 0,
    rounding: 0,
    canRoundDown: false,
    discountBps: 0,
    customerId: null,
    doctorName: '',
    ok: true,
    ...more,
  };
}

type Flags = Pick<PaymentsPanelProps, 'quote' | 'customer' | 'billOnly' | 'completing' | 'offline' | 'checking' | 'quantityRefused' | 'waitingForFiscalNumber' | 'roundDown'>;

const reported = {
  onDoctorNameChange: vi.fn(),
  onRoundDownChange: vi.fn(),
  onPickCustomer: vi.fn(),
  onClearCustomer: vi.fn(),
  onDiscount: vi.fn(),
  onComplete: vi.fn(),
};

/** The screen's part: rows, credit and the plan live here. */
function Screen({ accounts, flags }: { accounts: PaymentAccount[]; flags: Flags }) {
  const [rows, setRows] = useState(() => defaultPaymentRows(accounts));
  const [creditOn, setCreditOn] = useState(false);
  const plan = planPayments(flags.quote?.total ?? 0, rows, accounts, creditOn);
  return (
    <PaymentsPanel
      {...flags}
      {...reported}
      accounts={accounts}
      rows={rows}
      plan={plan}
      creditOn={creditOn}
      doctorName=""
      nextInvoiceHint="INV-2026-000042"
      onRowsChange={setRows}
      onCreditChange={setCreditOn}
    />
  );
}

const idle: Flags = {
  quote: quoteOf(rs(640)),
  customer: null,
  billOnly: false,
  completing: false,
  offline: false,
  checking: false,
  quantityRefused: false,
  waitingForFiscalNumber: false,
  roundDown: false,
};

function show(accounts: PaymentAccount[], flags: Partial<Flags> = {}) {
  const view = render(
    <I18nextProvider i18n={messages}>
      <Screen accounts={accounts} flags={{ ...idle, ...flags }} />
    </I18nextProvider>,
  );
  const rerender = (more: Partial<Flags>) =>
    view.rerender(
      <I18nextProvider i18n={messages}>
        <Screen accounts={accounts} flags={{ ...idle, ...flags, ...more }} />
      </I18nextProvider>,
    );
  return { rerender };
}

const completeButton = () => screen.getByRole('button', { name: /^(Complete sale|Create bill)/ }) as HTMLButtonElement;
const amountOf = (account: string) => screen.getByRole('textbox', { name: `Amount paid by ${account}` }) as HTMLInputElement;
const type = (field: HTMLElement, text: string) => fireEvent.change(field, { target: { value: text } });
/** The panel's status lines and warnings, not the change figure (an output, a status too). */
const statuses = () =>
  screen
    .queryAllByRole('status')
    .filter((line) => line.tagName !== 'OUTPUT')
    .map((line) => line.textContent);
const alerts = () => screen.queryAllByRole('alert').map((line) => line.textContent);

describe('PaymentsPanel', () => {
  it('lets the sale complete only when it is paid to the rupee, valid, in stock, every quantity whole and nothing under way', () => {
    const { rerender } = show([cash]);
    expect(amountOf('Cash').value).toBe('640');
    expect(completeButton().disabled).toBe(false);
    expect(completeButton().textContent).toBe('Complete saleF9');
    fireEvent.click(completeButton());
    expect(reported.onComplete).toHaveBeenCalledTimes(1);

    type(amountOf('Cash'), '12.5');
    expect(alerts()).toEqual(['Enter a valid amount']);
    expect(statuses()).toEqual(['Rs 640 still to pay', 'Fix the payment details before completing the sale.']);
    expect(completeButton().disabled).toBe(true);

    // Cash handed over in the amount field: the row pays the total and the rest is change.
    type(amountOf('Cash'), '1000');
    expect(screen.getByRole('status', { name: 'Change due' }).textContent).toBe('Rs 360');
    expect((screen.getByRole('textbox', { name: 'Cash received' }) as HTMLInputElement).placeholder).toBe('640');
    expect([alerts(), completeButton().disabled]).toEqual([[], false]);
    type(screen.getByRole('textbox', { name: 'Cash received' }), '500');
    expect(alerts()).toEqual(['Cash received is less than the amount']);
    expect(statuses()).toEqual(['Payments are Rs 360 more than the total', 'Fix the payment details before completing the sale.']);
    type(amountOf('Cash'), '640');
    type(screen.getByRole('textbox', { name: 'Cash received' }), '');
    expect(completeButton().disabled).toBe(false);

    const cases: [string, Partial<Flags>, (string | null)[]][] = [
      ['no quote', { quote: null }, []],
      ['a short line', { quote: quoteOf(rs(640), { ok: false }) }, ['Some items are not in stock. Lower the quantities or use Quick receive.']],
      ['a quantity field being fixed', { quantityRefused: true }, []],
      ['offline', { offline: true }, ['Reconnecting to the main PC…']],
      ['checking a lost sale', { checking: true, offline: true }, ['Checking whether the sale was saved…']],
      ['completing', { completing: true }, []],
    ];
    for (const [name, flags, lines] of cases) {
      rerender(flags);
      expect([completeButton().disabled, statuses()], name).toEqual([true, lines]);
    }
    rerender({ completing: true });
    expect(completeButton().getAttribute('aria-busy')).toBe('true');
    rerender({ waitingForFiscalNumber: true });
    expect([completeButton().disabled, statuses()]).toEqual([false, ['Getting FBR number…']]);
  });

  it('splits, asks a card for its transaction ID, removes a row, and puts the rest on account', () => {
    const customer: PaymentsCustomer = { name: 'Ali', phone: null, balance: rs(4_600), creditLimit: rs(5_000) };
    show([cash, card], { customer });
    expect(screen.queryByRole('button', { name: 'Remove payment' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Split' }));
    const rows = screen.getAllByTestId('payment-row');
    expect(rows.map((row) => (within(row).getByRole('combobox', { name: 'Payment account' }) as HTMLSelectElement).value)).toEqual(['cash', 'card']);

    type(amountOf('Card'), '200');
    expect(amountOf('Cash').value).toBe('440');
    expect(alerts()).toEqual(['Enter the transaction ID']);
    expect(completeButton().disabled).toBe(true);
    const reference = screen.getByRole('textbox', { name: 'Card transaction ID' }) as HTMLInputElement;
    expect(reference.placeholder).toBe('Transaction ID');
    type(reference, 'TX-881');
    expect([alerts(), completeButton().disabled]).toEqual([[], false]);

    fireEvent.click(screen.getByRole('button', { name: 'Remove payment' }));
    expect(screen.getAllByTestId('payment-row')).toHaveLength(1);
    expect(amountOf('Cash').value).toBe('640');

    // Credit on: nothing paid, all on account, past the limit (a warning, never a block).
    fireEvent.click(screen.getByRole('checkbox', { name: "Put the rest on Ali's account" }));
    expect(screen.getByRole('checkbox', { name: 'Rs 640 on account' })).toBeTruthy();
    expect(amountOf('Cash').value).toBe('0');
    expect(statuses()).toEqual(['Over the credit limit of Rs 5,000. The balance would be Rs 5,240.']);
    expect(completeButton().disabled).toBe(false);
    type(amountOf('Cash'), '300');
    expect(screen.getByRole('checkbox', { name: 'Rs 340 on account' })).toBeTruthy();
    expect(statuses()).toEqual([]);

    fireEvent.click(screen.getByRole('checkbox', { name: 'Rs 340 on account' }));
    expect(screen.getByRole('checkbox', { name: "Put the rest on Ali's account" })).toBeTruthy();
    expect(amountOf('Cash').value).toBe('640');
    expect(completeButton().disabled).toBe(false);
  });

  it('puts on account only the rest of the cash already entered', () => {
    show([cash], { quote: quoteOf(rs(360)), customer: { name: 'Ali', phone: null, balance: 0, creditLimit: 0 } });
    const received = screen.getByRole('textbox', { name: 'Cash received' }) as HTMLInputElement;
    type(received, '100');
    fireEvent.click(screen.getByRole('checkbox', { name: "Put the rest on Ali's account" }));
    expect(screen.getByRole('checkbox', { name: 'Rs 260 on account' })).toBeTruthy();
    expect([amountOf('Cash').value, received.value]).toEqual(['100', '100']);
    expect(screen.getByRole('status', { name: 'Change due' }).textContent).toBe('Rs 0');
    expect([alerts(), statuses(), completeButton().disabled]).toEqual([[], [], false]);

    // Off and on again: the cash received is still the part paid.
    fireEvent.click(screen.getByRole('checkbox', { name: 'Rs 260 on account' }));
    expect([amountOf('Cash').value, received.value]).toEqual(['360', '100']);
    fireEvent.click(screen.getByRole('checkbox', { name: "Put the rest on Ali's account" }));
    expect(screen.getByRole('checkbox', { name: 'Rs 260 on account' })).toBeTruthy();
  });

  it('shows the bill from the quote and reports the customer, discount and round-down actions', () => {
    const quote = quoteOf(rs(130), { subtotal: rs(126), discount: rs(-4), tax: 1_889, canRoundDown: true });
    const { rerender } = show([cash], { quote });
    const bill = (label: string) => screen.getByText(label).closest('div')?.querySelector('dd')?.textContent;
    expect([bill('Subtotal'), bill('Round off'), bill('Sales tax (included)'), bill('Total')]).toEqual(['Rs 126', 'Rs 4', 'Rs 19', 'Rs 130']);
    expect(screen.getByRole('button', { name: /^Discount/ }).closest('div')?.querySelector('dd')?.textContent).toBe('Rs 0');
    expect(screen.getByText('INV-2026-000042')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Walk-in customerF2' }));
    fireEvent.click(screen.getByRole('button', { name: /^Discount/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Round down to Rs 120' }));
    expect([reported.onPickCustomer, reported.onDiscount].map((f) => f.mock.calls.length)).toEqual([1, 1]);
    expect(reported.onRoundDownChange).toHaveBeenLastCalledWith(true);

    rerender({ quote: quoteOf(rs(120), { subtotal: rs(126), discount: rs(6), canRoundDown: true }), roundDown: true, customer: { name: 'Sana', phone: null, balance: rs(250), creditLimit: 0 } });
    expect(screen.getByRole('button', { name: /^Discount/ }).closest('div')?.querySelector('dd')?.textContent).toBe('\u2212Rs 6');
    expect(screen.queryByText('Round off')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Back to Rs 130' }));
    expect(reported.onRoundDownChange).toHaveBeenLastCalledWith(false);
    expect(screen.getByText('No phone')).toBeTruthy();
    expect(screen.getByText('Balance').textContent).toBe('Balance Rs 250');
    fireEvent.click(screen.getByRole('button', { name: 'Remove customer' }));
    expect(reported.onClearCustomer).toHaveBeenCalledTimes(1);
    expect((screen.getByRole('textbox', { name: 'Doctor' }) as HTMLInputElement).maxLength).toBe(80);
  });

  it('takes no payment on a bill-only PC: the default cash row pays and the button creates the bill', () => {
    show([cash, card], { billOnly: true });
    expect(screen.queryByRole('heading', { name: 'Payment' })).toBeNull();
    expect(screen.queryByRole('textbox', { name: /^Amount paid by/ })).toBeNull();
    expect([completeButton().textContent, completeButton().disabled, statuses()]).toEqual(['Create billF9', false, []]);
  });
});
