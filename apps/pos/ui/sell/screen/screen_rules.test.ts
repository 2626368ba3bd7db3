// The selling screen's pure rules: the stored form of a cart and its line keys, the discount
// field, the reasons a sale cannot complete in their order, and the quantity field's bounds.
import { describe, expect, it } from 'vitest';

import { accountRecord } from '../../test_support/payment_account_records';
import { defaultPaymentRows, newPaymentRow } from '../payments/payment_rows';
import { planPayments } from '../payments/plan_payments';
import type { Quote, QuoteLine } from '../quote';
import { EMPTY_CART, fromCartPayload, newLineKey, toCartPayload, type Cart } from './cart';
import { completionBlock } from './completion_block';
import { readDiscountInput } from './discount_input';
import { maxLineQty, readQuantityInput } from './quantity_field';

const rs = (rupees: number) => rupees * 100;

describe('CartPayload', () => {
  const cart: Cart = {
    lines: [
      { key: 'line-a-1', productId: 'p1', unitId: 'u1', qty: 2, discount: { kind: 'percent', value: 500 } },
      { key: 'line-a-2', productId: 'p2', unitId: 'u2', qty: 1, discount: null },
    ],
    invoiceDiscount: { kind: 'amount', value: rs(10) },
    customerId: 'c1',
    doctorName: 'Dr Amin',
    heldCartId: 'held-1',
    roundDown: true,
  };

  it('stores no keys and no held cart id, and reads back the same cart under new keys', () => {
    const stored = JSON.parse(JSON.stringify(toCartPayload(cart, 'sale-7'))) as unknown;
    expect(stored).toEqual({
      lines: [
        { productId: 'p1', unitId: 'u1', qty: 2, discount: { kind: 'percent', value: 500 } },
        { productId: 'p2', unitId: 'u2', qty: 1, discount: null },
      ],
      invoiceDiscount: { kind: 'amount', value: rs(10) },
      customerId: 'c1',
      doctorName: 'Dr Amin',
      roundDown: true,
      attemptedSaleId: 'sale-7',
    });
    expect(toCartPayload(cart)).not.toHaveProperty('attemptedSaleId');

    const back = fromCartPayload(stored);
    expect(back.attemptedSaleId).toBe('sale-7');
    expect(back.cart).toEqual({ ...cart, heldCartId: null, lines: cart.lines.map((line) => ({ ...line, key: expect.any(String) })) });
    const keys = back.cart.lines.map((line) => line.key);
    expect(new Set([...keys, 'line-a-1', 'line-a-2']).size).toBe(4);
  });

  it('fills what a stored cart lacks with its empty value, and rounds down only on exactly true', () => {
    const back = fromCartPayload({ lines: [{ productId: 'p1', unitId: 'u1', qty: 3 }], roundDown: 'true' });
    expect(back).toEqual({
      cart: { ...EMPTY_CART, lines: [{ key: expect.any(String), productId: 'p1', unitId: 'u1', qty: 3, discount: null }] },
      attemptedSaleId: null,
    });
    expect(fromCartPayload(null)).toEqual({ cart: EMPTY_CART, attemptedSaleId: null });
    expect(fromCartPayload({ roundDown: 1 }).cart.roundDown).toBe(false);
  });

  it('makes line keys of the time in base 36 and a count that only grows', () => {
    const at = Date.UTC(2026, 0, 2);
    const [a, b] = [newLineKey(at), newLineKey(at)];
    const pattern = new RegExp(`^line-${at.toString(36)}-(\\d+)$`);
    expect(a).toMatch(pattern);
    expect(Number(pattern.exec(b)?.[1])).toBe(Number(pattern.exec(a)?.[1]) + 1);
  });
});

describe('readDiscountInput', () => {
  // kind, text, base (paisa), expected discount or error key.
  const table: [string, 'percent' | 'amount', string, number, unknown][] = [
    ['empty removes', 'percent', '  ', rs(100), null],
    ['0 % removes', 'percent', '0', rs(100), null],
    ['0 Rs removes', 'amount', '0', rs(100), null],
    ['percent in basis points', 'percent', '12.5', rs(100), { kind: 'percent', value: 1250 }],
    ['100 %', 'percent', '100', rs(100), { kind: 'percent', value: 10_000 }],
    ['above 100 %', 'percent', '100.01', rs(100), 'sell.discount.range'],
    ['negative percent', 'percent', '-5', rs(100), 'sell.discount.range'],
    ['not a number', 'percent', 'ten', rs(100), 'sell.discount.range'],
    ['rupees in paisa, commas allowed', 'amount', '1,000', rs(2_000), { kind: 'amount', value: rs(1_000) }],
    ['rupees up to the base', 'amount', '100', rs(100), { kind: 'amount', value: rs(100) }],
    ['negative rupees', 'amount', '-1', rs(100), 'sell.discount.range'],
    ['paisa', 'amount', '10.5', rs(100), 'sell.discount.whole'],
    ['above the base', 'amount', '101', rs(100), 'sell.discount.max'],
  ];
  it.each(table)('%s', (_name, kind, text, base, want) => {
    const read = readDiscountInput(kind, text, base);
    if (typeof want === 'string') expect(read).toMatchObject({ ok: false, error: { key: want } });
    else expect(read).toEqual({ ok: true, discount: want });
  });

  it('names the largest discount allowed', () => {
    expect(readDiscountInput('amount', '151', rs(150))).toEqual({ ok: false, error: { key: 'sell.discount.max', values: { max: 'Rs 150' } } });
  });
});

describe('completionBlock', () => {
  const cash = accountRecord('cash', 'cash', { name: 'Cash' });
  const card = accountRecord('card', 'card', { name: 'Card', requireReference: true });
  const accounts = [cash, card];
  const quote = (more: Partial<Quote> = {}): Quote => ({
    lines: [{ index: 0 } as QuoteLine],
    subtotal: rs(150),
    discount: 0,
    total: rs(150),
    tax: 0,
    staffDiscount: 0,
    rounding: 0,
    canRoundDown: false,
    discountBps: 0,
    customerId: null,
    doctorName: '',
    ok: true,
    ...more,
  });
  const idle = { completing: false, checking: false, offline: false, quantityRefused: false, quoteError: null as unknown };
  const paid = planPayments(rs(150), defaultPaymentRows(accounts), accounts, false);
  const cardRow = { ...newPaymentRow('card'), amount: '50' };
  const cardWithoutReference = planPayments(rs(150), [...defaultPaymentRows(accounts), cardRow], accounts, false);
  const short = planPayments(rs(150), [{ ...newPaymentRow('cash'), amount: '100' }], accounts, false);
  const over = planPayments(rs(150), [{ ...newPaymentRow('cash'), amount: '100' }, { ...cardRow, amount: '60', reference: 'T1' }], accounts, false);

  // Each case fails every later check too, so the order is what is tested.
  const table: [string, Quote | null, typeof paid, Partial<typeof idle>, string | null][] = [
    ['completing', null, cardWithoutReference, { completing: true }, 'silent'],
    ['checking a pending sale', null, cardWithoutReference, { checking: true }, 'silent'],
    ['offline', null, cardWithoutReference, { offline: true }, 'silent'],
    ['a quantity field not a whole number', null, cardWithoutReference, { quantityRefused: true, quoteError: new Error('x') }, 'sell.cart.wholeQty'],
    ['the latest pricing refused', null, cardWithoutReference, { quoteError: new Error('Quantity is too large') }, 'failed'],
    ['no quote yet', null, cardWithoutReference, {}, 'sell.cart.emptyHint'],
    ['no quote lines', quote({ lines: [], ok: false }), cardWithoutReference, {}, 'sell.cart.emptyHint'],
    ['a payment field wrong', quote({ ok: false }), cardWithoutReference, {}, 'sell.payments.fix'],
    ['still to pay', quote({ ok: false }), short, {}, 'sell.payments.stillToPay'],
    ['paid too much', quote({ ok: false }), over, {}, 'sell.payments.overpaid'],
    ['short of stock', quote({ ok: false }), paid, {}, 'sell.complete.short'],
    ['ready', quote(), paid, {}, null],
  ];
  it.each(table)('%s', (_name, q, plan, state, want) => {
    const block = completionBlock(q, plan, { ...idle, ...state });
    if (want === null) expect(block).toBeNull();
    else if (want === 'silent') expect(block).toEqual({ kind: 'silent' });
    else if (want === 'failed') expect(block).toEqual({ kind: 'failed', error: state.quoteError });
    else expect(block).toMatchObject({ kind: 'say', key: want });
  });

  it('says how much is open', () => {
    expect(completionBlock(quote(), short, idle)).toEqual({ kind: 'say', key: 'sell.payments.stillToPay', values: { amount: 'Rs 50' } });
    expect(completionBlock(quote(), over, idle)).toEqual({ kind: 'say', key: 'sell.payments.overpaid', values: { amount: 'Rs 10' } });
  });
});

describe('the quantity field', () => {
  // factor (null: unit not known yet), most allowed.
  it.each([
    [1, 100_000_000],
    [10, 10_000_000],
    [300_000_000, 1],
    [null, 100_000],
  ])('factor %s allows up to %i', (factor, most) => {
    expect(maxLineQty(factor)).toBe(most);
    expect(readQuantityInput(String(most), factor)).toEqual({ kind: 'qty', qty: most });
    expect(readQuantityInput(String(most + 1), factor)).toEqual({ kind: 'ignored' });
  });

  it('never cuts a text down to its digits', () => {
    const cases: [string, string][] = [
      ['2.5', 'notWhole'],
      ['1a2', 'notWhole'],
      ['abc', 'notWhole'],
      [' 3', 'notWhole'],
      ['-1', 'notWhole'],
      ['', 'empty'],
      ['0', 'ignored'],
      ['007', 'qty'],
    ];
    for (const [text, kind] of cases) expect(readQuantityInput(text, 10).kind, text).toBe(kind);
  });
});
