// The quick receive dialog's own checks, and which expiries count as past.
import { describe, expect, it } from 'vitest';

import { expiryOfMonth } from '../../stock';
import { isPastMonth, readQuickReceiveForm, type QuickReceiveForm } from './quick_receive_form';

const form: QuickReceiveForm = { batchNo: 'ab1', month: '03', year: '27', qty: '5', unitId: 'strip', mrp: '1,050.256', tradePrice: '' };

describe('readQuickReceiveForm', () => {
  it('reads YY as 20YY, drops commas and rounds rupees to paisa', () => {
    expect(readQuickReceiveForm('p1', { ...form, tradePrice: ' 980.5 ' })).toEqual({
      ok: true,
      input: { productId: 'p1', unitId: 'strip', batchNo: 'ab1', expiry: expiryOfMonth(3, 2027), qty: 5, mrp: 105_026, tradePrice: 98_050 },
    });
    expect(readQuickReceiveForm('p1', form)).toMatchObject({ ok: true, input: { tradePrice: null } });
  });

  it.each<[string, Partial<QuickReceiveForm>, Record<string, string>]>([
    ['an empty batch number', { batchNo: '  ' }, { batchNo: 'sell.quickReceive.errors.batchNo' }],
    ['month 13', { month: '13' }, { expiry: 'sell.quickReceive.errors.expiry' }],
    ['month 0', { month: '0' }, { expiry: 'sell.quickReceive.errors.expiry' }],
    ['no year', { year: '' }, { expiry: 'sell.quickReceive.errors.expiry' }],
    ['a quantity of 0', { qty: '0' }, { qty: 'sell.quickReceive.errors.qty' }],
    ['a part quantity', { qty: '1.5' }, { qty: 'sell.quickReceive.errors.qty' }],
    ['no MRP', { mrp: '' }, { mrp: 'sell.quickReceive.errors.amount' }],
    ['a trade price in words', { tradePrice: 'ten' }, { tradePrice: 'sell.quickReceive.errors.amount' }],
  ])('refuses %s', (_name, over, errors) => {
    expect(readQuickReceiveForm('p1', { ...form, ...over })).toEqual({ ok: false, errors });
  });
});

describe('isPastMonth', () => {
  const now = Date.UTC(2026, 11, 1, 0, 0, 0); // the first moment of December 2026
  it.each<[string, number, boolean]>([
    ['November 2026', expiryOfMonth(11, 2026), true],
    ['December 2026', expiryOfMonth(12, 2026), false],
    ['January 2027', expiryOfMonth(1, 2027), false],
  ])('%s', (_name, expiry, past) => {
    expect(isPastMonth(expiry, now)).toBe(past);
  });
});
