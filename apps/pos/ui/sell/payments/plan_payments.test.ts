import { describe, expect, it } from 'vitest';

import { accountRecord } from '../../test_support/payment_account_records';
import { planPayments, type PaymentField } from './plan_payments';
import { newPaymentRow, type PaymentRow } from './payment_rows';

const rs = (rupees: number) => rupees * 100;

const accounts = [
  accountRecord('cash', 'cash'),
  accountRecord('card', 'card', { requireReference: true }),
  accountRecord('wallet', 'wallet', { requireReference: true }),
  accountRecord('bank', 'bank'),
];

type RowSpec = [accountId: string, amount: string, more?: Partial<Pick<PaymentRow, 'auto' | 'received' | 'reference'>>];
const auto = { auto: true };

interface Expected {
  /** Per row: amount, received, change, in rupees (NaN when not a number). */
  rows: [number, number, number][];
  paid: number;
  credit: number;
  remaining: number;
  errors?: [row: number, field: PaymentField][];
}

const cases: [string, total: number, rows: RowSpec[], creditOn: boolean, Expected][] = [
  [
    'an automatic cash row takes the total; the cash received gives the change',
    640,
    [['cash', '', { auto: true, received: '1,000' }]],
    false,
    { rows: [[640, 1000, 360]], paid: 640, credit: 0, remaining: 0 },
  ],
  [
    'a lone cash row typed above the total is the cash handed over',
    640,
    [['cash', '1000']],
    false,
    { rows: [[640, 1000, 360]], paid: 640, credit: 0, remaining: 0 },
  ],
  [
    'with a second, automatic row the typed figure is paid as typed',
    640,
    [['cash', '1000'], ['bank', '', auto]],
    false,
    { rows: [[1000, 1000, 0], [0, 0, 0]], paid: 1000, credit: 0, remaining: -360 },
  ],
  [
    'an automatic cash row takes what a card leaves',
    500,
    [['card', '200', { reference: 'TX-1' }], ['cash', '', auto]],
    false,
    { rows: [[200, 200, 0], [300, 300, 0]], paid: 500, credit: 0, remaining: 0 },
  ],
  [
    'credit takes the rest of a part payment',
    500,
    [['cash', '100']],
    true,
    { rows: [[100, 100, 0]], paid: 100, credit: 400, remaining: 0 },
  ],
  [
    'paisa are not a valid amount',
    500,
    [['cash', '12.5']],
    false,
    { rows: [[NaN, NaN, 0]], paid: 0, credit: 0, remaining: 500, errors: [[0, 'amount']] },
  ],
  [
    'a wallet row of 0 needs no reference',
    500,
    [['cash', '', auto], ['wallet', '0']],
    false,
    { rows: [[500, 500, 0], [0, 0, 0]], paid: 500, credit: 0, remaining: 0 },
  ],
  [
    'credit on leaves an automatic row at its typed 0: all on account',
    500,
    [['cash', '', auto]],
    true,
    { rows: [[0, 0, 0]], paid: 0, credit: 500, remaining: 0 },
  ],
  [
    'cash received below the amount',
    640,
    [['cash', '', { auto: true, received: '600' }]],
    false,
    { rows: [[640, 600, 0]], paid: 640, credit: 0, remaining: 0, errors: [[0, 'received']] },
  ],
  [
    'unreadable cash received counts as too little',
    640,
    [['cash', '', { auto: true, received: '700.5' }]],
    false,
    { rows: [[640, NaN, 0]], paid: 640, credit: 0, remaining: 0, errors: [[0, 'received']] },
  ],
  [
    'a card paying an amount needs its reference; one paying nothing does not',
    500,
    [['card', '', auto], ['card', '']],
    false,
    { rows: [[500, 500, 0], [0, 0, 0]], paid: 500, credit: 0, remaining: 0, errors: [[0, 'reference']] },
  ],
  [
    'a blank reference is no reference',
    500,
    [['card', '500', { reference: '  ' }]],
    false,
    { rows: [[500, 500, 0]], paid: 500, credit: 0, remaining: 0, errors: [[0, 'reference']] },
  ],
  [
    'no quote: the default row pays nothing and nothing is open',
    0,
    [['cash', '', auto]],
    false,
    { rows: [[0, 0, 0]], paid: 0, credit: 0, remaining: 0 },
  ],
  [
    'no quote: a typed cash figure is paid as typed, not tendered',
    0,
    [['cash', '100']],
    false,
    { rows: [[100, 100, 0]], paid: 100, credit: 0, remaining: -100 },
  ],
];

describe('planPayments', () => {
  it.each(cases)('%s', (_name, total, specs, creditOn, want) => {
    const rows = specs.map(([accountId, amount, more]) => ({ ...newPaymentRow(accountId), amount, ...more }));
    const plan = planPayments(rs(total), rows, accounts, creditOn);
    const rupees = (paisa: number) => paisa / 100;
    expect({
      rows: plan.rows.map((p) => [rupees(p.amount), rupees(p.received), rupees(p.change)]),
      paid: rupees(plan.paid),
      credit: rupees(plan.credit),
      remaining: rupees(plan.remaining),
      errors: plan.errors.map((e) => [rows.findIndex((row) => row.key === e.rowKey), e.field]),
    }).toEqual({ ...want, errors: want.errors ?? [] });
    expect(plan.change).toBe(plan.rows.reduce((sum, p) => sum + p.change, 0));
    expect(plan.rows.map((p) => [p.row, p.account?.id])).toEqual(rows.map((row) => [row, row.accountId]));
  });
});
