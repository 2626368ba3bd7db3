import { describe, expect, it } from 'vitest';

import { translate } from '../../i18n/i18n';
import { EMPTY_LINE_FORM, type LineFormText } from './line_form';
import { expiryYearOf, readLineForm } from './line_form_checks';

const t = (key: string) => translate(key);

/** A form that passes every check: 10 strips of batch ab12 expiring 03/2027 at Rs 450.50. */
const GOOD: LineFormText = {
  ...EMPTY_LINE_FORM,
  batchNo: ' ab12 ',
  expiryMonth: '3',
  expiryYear: '27',
  qty: '10',
  tradePrice: '450.50',
  mrp: '1,200',
};

describe('the expiry year', () => {
  it('reads two digits as 2000 + n and four digits from 2000 to 2999 only', () => {
    const cases: [string, number][] = [
      ['26', 2026],
      ['00', 2000],
      ['99', 2099],
      [' 2031 ', 2031],
      ['2000', 2000],
      ['2999', 2999],
      ['1999', Number.NaN],
      ['3000', Number.NaN],
      ['7', Number.NaN],
      ['202', Number.NaN],
      ['20266', Number.NaN],
      ['2e3', Number.NaN],
      ['', Number.NaN],
    ];
    for (const [text, year] of cases) expect(expiryYearOf(text), JSON.stringify(text)).toBe(year);
  });
});

describe('"Add line"', () => {
  it('sends the numbers of a good form, blanks of bonus, discount and tax taken as 0', () => {
    const read = readLineForm({ ...GOOD, bonusQty: '', discount: ' ', tax: '' }, 'p1', 'u1', t);
    expect(read).toEqual({
      ok: true,
      values: {
        productId: 'p1',
        unitId: 'u1',
        batchNo: 'ab12',
        // The last day of March 2027, 00:00 UTC.
        expiry: Date.UTC(2027, 2, 31),
        qty: 10,
        bonusQty: 0,
        tradePrice: 45_050,
        discountBps: 0,
        tax: 0,
        mrp: 120_000,
      },
    });
    const full = readLineForm({ ...GOOD, expiryYear: '2027', bonusQty: '2', discount: '12.5', tax: '1,000.25' }, 'p1', 'u1', t);
    expect(full.ok && [full.values.expiry, full.values.bonusQty, full.values.discountBps, full.values.tax]).toEqual([
      Date.UTC(2027, 2, 31),
      2,
      1_250,
      100_025,
    ]);
  });

  it('gives each failed check its message at its own field', () => {
    const cases: [string, Partial<LineFormText>, string, string][] = [
      ['blank batch', { batchNo: '  ' }, 'batchNo', 'Enter the batch number'],
      ['month 0', { expiryMonth: '0' }, 'expiryMonth', 'Enter a month between 1 and 12'],
      ['month 13', { expiryMonth: '13' }, 'expiryMonth', 'Enter a month between 1 and 12'],
      ['month 2.5', { expiryMonth: '2.5' }, 'expiryMonth', 'Enter a month between 1 and 12'],
      ['three-digit year', { expiryYear: '202' }, 'expiryYear', 'Enter a 2-digit (26) or 4-digit (2026) year'],
      ['year 1999', { expiryYear: '1999' }, 'expiryYear', 'Enter a 2-digit (26) or 4-digit (2026) year'],
      // A bonus-only line: the quantity bought must be at least 1.
      ['quantity 0', { qty: '0', bonusQty: '5' }, 'qty', 'Enter a whole number of 1 or more'],
      ['blank quantity', { qty: '' }, 'qty', 'Enter a whole number of 1 or more'],
      ['part of a pack', { qty: '1.5' }, 'qty', 'Enter a whole number of 1 or more'],
      ['negative bonus', { bonusQty: '-1' }, 'bonusQty', 'Enter a whole number (0 for none)'],
      ['bonus in words', { bonusQty: 'two' }, 'bonusQty', 'Enter a whole number (0 for none)'],
      ['blank trade price', { tradePrice: '' }, 'tradePrice', 'Enter an amount in rupees'],
      ['negative trade price', { tradePrice: '-1' }, 'tradePrice', 'Enter an amount in rupees'],
      ['blank MRP', { mrp: '' }, 'mrp', 'Enter an amount in rupees'],
      ['tax in words', { tax: 'ten' }, 'tax', 'Enter an amount in rupees'],
      ['discount above 100 %', { discount: '100.01' }, 'discountBps', 'Enter a discount between 0 and 100'],
      ['negative discount', { discount: '-5' }, 'discountBps', 'Enter a discount between 0 and 100'],
      ['discount in words', { discount: 'half' }, 'discountBps', 'Enter a discount between 0 and 100'],
    ];
    for (const [name, change, field, message] of cases) {
      expect(readLineForm({ ...GOOD, ...change }, 'p1', 'u1', t), name).toEqual({ ok: false, errors: { [field]: message } });
    }
  });

  it('asks for a product when none or no unit is chosen, alongside the other fields', () => {
    expect(readLineForm(GOOD, null, null, t)).toEqual({ ok: false, errors: { productId: 'Choose a product' } });
    expect(readLineForm({ ...EMPTY_LINE_FORM }, 'p1', null, t)).toEqual({
      ok: false,
      errors: {
        productId: 'Choose a product',
        batchNo: 'Enter the batch number',
        expiryMonth: 'Enter a month between 1 and 12',
        expiryYear: 'Enter a 2-digit (26) or 4-digit (2026) year',
        qty: 'Enter a whole number of 1 or more',
        tradePrice: 'Enter an amount in rupees',
        mrp: 'Enter an amount in rupees',
      },
    });
  });
});
