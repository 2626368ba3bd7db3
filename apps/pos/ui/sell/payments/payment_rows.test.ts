import { describe, expect, it } from 'vitest';

import type { PaymentAccount } from '../../backoffice';
import { accountRecord } from '../../test_support/payment_account_records';
import {
  defaultPaymentRows,
  newPaymentRow,
  removePayment,
  setCreditRows,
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
    const cases: [string, PaymentRow[], unknown[]][] = [
      ['split takes the first unused account, as a manual empty row', two, [['cash', '', true], ['card', '', false]]],
      ['then the next unused one', three, [['cash', '', true], ['card', '', false], ['bank', '', false]]],
      ['and the first account when all are used', splitPayment(three, accounts), [...shape(three), ['cash', '', false]]],
      ['split without accounts adds nothing', splitPayment([], []), []],
      ['remove takes the row out', removePayment(three, three[1].key), [['cash', '', true], ['bank', '', false]]],
      ['but never the first', removePayment(three, first.key), shape(three)],
      ['typing an amount makes a row manual', typePaymentAmount(two, first.key, '300'), [['cash', '300', false], ['card', '', false]]],
      ['choosing an account keeps the rest', updatePaymentRow(two, two[1].key, { accountId: 'bank' }), [['cash', '', true], ['bank', '', false]]],
      ['credit on: the first row becomes a manual 0', setCreditRows(two, true), [['cash', '0', false], ['card', '', false]]],
      ['credit off: the first row is automatic and empty again', setCreditRows(typePaymentAmount(two, first.key, '50'), false), shape(two)],
      ['credit without rows', setCreditRows([], true), []],
    ];
    for (const [name, rows, want] of cases) expect(shape(rows), name).toEqual(want);
  });

  it('puts the whole total on account when credit goes on, and lets the row pay it again when off', () => {
    const rows = defaultPaymentRows([cash]);
    const figures = (creditOn: boolean, changed: PaymentRow[]) => {
      const plan = planPayments(50_000, changed, [cash], creditOn);
      return [plan.paid, plan.credit, plan.remaining];
    };
    expect(figures(true, setCreditRows(rows, true))).toEqual([0, 50_000, 0]);
    expect(figures(false, setCreditRows(setCreditRows(rows, true), false))).toEqual([50_000, 0, 0]);
    // A lone cash row typed above the total, then the received field: the typed figure is paid as typed.
    const tendered = typePaymentAmount(rows, rows[0].key, '1000');
    expect(planPayments(50_000, tendered, [cash], false).rows[0]).toMatchObject({ amount: 50_000, received: 100_000, change: 50_000 });
    const withReceived = updatePaymentRow(tendered, rows[0].key, { received: '1000' });
    expect(planPayments(50_000, withReceived, [cash], false).rows[0]).toMatchObject({ amount: 100_000, received: 100_000, change: 0 });
  });
});
