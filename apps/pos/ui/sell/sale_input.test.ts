// The sale and payment inputs: each field's text, and the defaults a screen may leave out.
import { describe, expect, it } from 'vitest';

import { PaymentInput, SaleInput } from './sale_input';

const payment = { accountId: 'cash', amount: 50_000 };
const sale = { cart: { lines: [] }, payments: [payment] };

/** The first message at each path, "" for the object itself. */
function messages(result: { success: boolean; error?: { issues: { path: (string | number)[]; message: string }[] } }) {
  const found: Record<string, string> = {};
  for (const issue of result.error?.issues ?? []) found[issue.path.join('.')] ??= issue.message;
  return found;
}

describe('PaymentInput', () => {
  it('fills in the defaults and trims the reference', () => {
    expect(PaymentInput.parse(payment)).toEqual({ ...payment, received: null, referenceNo: '' });
    expect(PaymentInput.parse({ ...payment, received: 100_000, referenceNo: '  TX-9  ' })).toMatchObject({ received: 100_000, referenceNo: 'TX-9' });
  });

  it.each([
    [{ accountId: '' }, { accountId: 'Choose a payment account' }],
    [{ accountId: undefined }, { accountId: 'Choose a payment account' }],
    [{ amount: undefined }, { amount: 'Enter an amount in rupees' }],
    [{ amount: 0 }, { amount: 'Enter an amount' }],
    [{ received: 'lots' }, { received: 'Enter the cash received' }],
    [{ referenceNo: 'x'.repeat(61) }, { referenceNo: 'Reference is too long' }],
  ])('%j → %j', (change, expected) => {
    expect(messages(PaymentInput.safeParse({ ...payment, ...change }))).toEqual(expected);
  });
});

describe('SaleInput', () => {
  it('fills in the defaults and trims the sale id', () => {
    expect(SaleInput.parse(sale)).toEqual({
      cart: { lines: [], invoiceDiscount: null, customerId: null, doctorName: '', roundDown: false },
      payments: [{ ...payment, received: null, referenceNo: '' }],
      creditAmount: 0,
      heldCartId: null,
    });
    expect(SaleInput.parse({ ...sale, saleId: '  s-1  ', heldCartId: 'h-1', creditAmount: 20_000 })).toMatchObject({ saleId: 's-1', heldCartId: 'h-1', creditAmount: 20_000 });
  });

  it.each([
    [{ creditAmount: 'x' }, 'creditAmount', 'Enter the credit amount'],
    [{ payments: Array.from({ length: 11 }, () => payment) }, 'payments', 'Array must contain at most 10 element(s)'],
    [{ payments: [payment, { ...payment, amount: 0 }] }, 'payments.1.amount', 'Enter an amount'],
    [{ saleId: '   ' }, 'saleId', 'String must contain at least 1 character(s)'],
    [{ saleId: 'x'.repeat(65) }, 'saleId', 'String must contain at most 64 character(s)'],
  ])('%j → %s: %s', (change, path, message) => {
    expect(messages(SaleInput.safeParse({ ...sale, ...change }))).toEqual({ [path]: message });
  });
});
