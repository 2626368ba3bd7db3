import { describe, expect, it } from 'vitest';

import type { PaymentAccount } from '../../backoffice';
import { accountRecord } from '../../test_support/payment_account_records';
import {
  creditOffRows,
  creditOnRows,
  defaultPaymentRows,
  newPaymentRow,
  removePayment,
  splitPayment,
  typePaymentAmount,
  updatePaymentRow,
  type PaymentRow,
} from './payment_rows';
import { planPayments } from './plan_payments';

const cash = accountRecord('cash', 'cash');
const card = accountRecord('card', 'card');
const bank = accountRecord('bank', 'bank');

/** A row as [account, amount, auto], what the helpers change. */
const shape = (rows: PaymentRow[]) => rows.map((row) => [row.accountId, row.amount, row.auto]);

describe('payment rows', () => {
  it('starts with one automatic row for the first cash account, else the first account', () => {
    const cases: [PaymentAccount[], unknown[]][] = [
      [[card, cash, bank], [['cash', '', true]]],
      [[bank, card], [['bank', '', true]]],
      [[], []],
    ];
    for (const [accounts, want] of cases) expect(shape(defaultPaymentRows(accounts))).toEqual(want);
  });

  it('gives every new row its own key', () => {
    const keys = [newPaymentRow('cash'), ...defaultPaymentRows([cash]), newPaymentRow('cash')].map((row) => row.key);
    expect(new Set(keys).size).toBe(3);
    for (const key of keys) expect(key).toMatch(/^pay-\d+$/);
  });

  it('changes rows as the panel does', () => {
    const accounts = [cash, card, bank];
    const [first] = defaultPaymentRows(accounts);
    const two = splitPayment([first], accounts);
    const three = splitPayment(two, accounts);
    const creditOn = (rows: PaymentRow[]) => creditOnRows(planPayments(50_000, rows, accounts, false));
    const cases: [string, PaymentRow[], unknown[]][] = [
      ['split takes the first unused account, as a manual empty row', two, [['cash', '', true], ['card', '', false]]],
      ['then the next unused one', three, [['cash', '', true], ['card', '', false], ['bank', '', false]]],
      ['and the first account when all are used', splitPayment(three, accounts), [...shape(three), ['cash', '', false]]],
      ['split without accounts adds nothing', splitPayment([], []), []],
      ['remove takes the row out', removePayment(three, three[1].key), [['cash', '', true], ['bank', '', false]]],
      ['but never the first', removePayment(three, first.key), shape(three)],
      ['typing an amount makes a row manual', typePaymentAmount(two, first.key, '300'), [['cash', '300', false], ['card', '', false]]],
      ['choosing an account keeps the rest', updatePaymentRow(two, two[1].key, { accountId: 'bank' }), [['cash', '', true], ['bank', '', false]]],
      ['credit on: the first row becomes a manual 0', creditOn(two), [['cash', '0', false], ['card', '', false]]],
      ['credit off: the first row is automatic and empty again', creditOffRows(typePaymentAmount(two, first.key, '50')), shape(two)],
      ['credit without rows', creditOn([]), []],
      ['credit off without rows', creditOffRows([]), []],
    ];
    for (const [name, rows, want] of cases) expect(shape(rows), name).toEqual(want);
  });

  it('puts the whole total on account when credit goes on, and lets the row pay it again when off', () => {
    const rows = defaultPaymentRows([cash]);
    const figures = (creditOn: boolean, changed: PaymentRow[]) => {
      const plan = planPayments(50_000, changed, [cash], creditOn);
      return [plan.paid, plan.credit, plan.remaining];
    };
    const creditOn = (changed: PaymentRow[]) => creditOnRows(planPayments(50_000, changed, [cash], false));
    expect(figures(true, creditOn(rows))).toEqual([0, 50_000, 0]);
    expect(figures(false, creditOffRows(creditOn(rows)))).toEqual([50_000, 0, 0]);
    // A lone cash row typed above the total, then the received field: the typed figure is paid as typed.
    const tendered = typePaymentAmount(rows, rows[0].key, '1000');
    expect(planPayments(50_000, tendered, [cash], false).rows[0]).toMatchObject({ amount: 50_000, received: 100_000, change: 50_000 });
    const withReceived = updatePaymentRow(tendered, rows[0].key, { received: '1000' });
    expect(planPayments(50_000, withReceived, [cash], false).rows[0]).toMatchObject({ amount: 100_000, received: 100_000, change: 0 });
  });

  it('puts on account only what the payments already entered leave when credit goes on', () => {
    const accounts = [cash, card];
    const [first] = defaultPaymentRows(accounts);
    const cardRow = { ...newPaymentRow('card'), amount: '100', reference: 'TX' };
    const cases: [string, Partial<PaymentRow>, PaymentRow[], [amount: string, received: string], [paid: number, credit: number, change: number]][] = [
      ['cash received typed first: that cash is paid, the rest goes on account', { received: '100' }, [], ['100', '100'], [100, 260, 0]],
      ['cash received beyond the total: the total is paid and the rest is change', { received: '500' }, [], ['360', '500'], [360, 0, 140]],
      ['an amount typed first: it stays paid', { amount: '150', auto: false }, [], ['150', ''], [150, 210, 0]],
      ['an amount and less cash received: the cash handed over is paid', { amount: '200', auto: false, received: '120' }, [], ['120', '120'], [120, 240, 0]],
      ['a lone cash row typed above the total: the total is paid, the typed cash gives the change', { amount: '1,000', auto: false }, [], ['360', '1,000'], [360, 0, 640]],
      ['an unreadable amount: nothing is paid', { amount: '12.5', auto: false }, [], ['0', ''], [0, 360, 0]],
      ['an unreadable cash received: nothing is paid and the field still asks', { received: '1.5' }, [], ['0', '1.5'], [0, 360, 0]],
      ['a card row entered beside: the cash row keeps what the card leaves of its cash', { received: '300' }, [cardRow], ['260', '300'], [360, 0, 40]],
    ];
    for (const [name, change, more, want, money] of cases) {
      const rows = [{ ...first, ...change }, ...more];
      const on = creditOnRows(planPayments(36_000, rows, accounts, false));
      const plan = planPayments(36_000, on, accounts, true);
      expect([[on[0].amount, on[0].received], [plan.paid / 100, plan.credit / 100, plan.change / 100], on[0].auto], name).toEqual([want, money, false]);
      expect(on.slice(1), name).toEqual(rows.slice(1));
    }
  });
});
