// Finding the deciding rule and its rate, against small books.
import { describe, expect, it } from 'vitest';

import { findTaxRule, NO_DEFAULT_RULE, productKey, taxBpsFromBook, type TaxRule, type TaxRuleBook, type TaxSubject } from './tax_rule_book';

const subject = (over: Partial<TaxSubject> = {}): TaxSubject => ({ productKey: '', salts: [], pctCode: '', kind: null, ...over });
const rule = (on: string, values: string[], rate: number | null): TaxRule => ({ on, values, rate });
const book = (...rules: TaxRule[]): TaxRuleBook => ({ version: 1, rules });

describe('findTaxRule', () => {
  const standard = book(
    rule('default', [], 18),
    rule('pct', ['3004'], 5),
    rule('pct', ['3004.90'], 10),
    rule('kind', ['Baby'], 12),
    rule('salt', ['  Paracetamol  '], 0),
    rule('product', ['m-1', 'panadol|500 mg'], 1),
    rule('salt', ['insulin'], null),
  );
  const cases: [string, TaxSubject, number | null][] = [
    ['salt beats default and PCT', subject({ salts: ['PARACETAMOL'], pctCode: '30049099' }), 0],
    ['the longer PCT prefix wins', subject({ pctCode: '30049099' }), 1000],
    ['a shorter PCT prefix', subject({ pctCode: '3004.1000' }), 500],
    ['kind after PCT', subject({ kind: 'baby', pctCode: '9619' }), 1200],
    ['default for the rest', subject({ salts: [''] }), 1800],
    ['product beats salt', subject({ productKey: 'M-1'.toLowerCase(), salts: ['paracetamol'] }), 100],
    ['product by name and strength', subject({ productKey: productKey(null, 'Panadol', '500   mg') }), 100],
    ['a null rate leaves the tax alone', subject({ salts: ['Insulin'] }), null],
  ];
  it.each(cases)('%s', (_name, s, bps) => {
    expect(taxBpsFromBook(standard, s)).toBe(bps);
  });

  it('ties go to the first rule reaching the length, and an empty code matches no PCT rule', () => {
    const tie = book(rule('pct', ['3004'], 1), rule('pct', ['30-04'], 2), rule('default', [], 3));
    expect(findTaxRule(tie, subject({ pctCode: '3004' })).rate).toBe(1);
    expect(findTaxRule(tie, subject({ pctCode: 'n/a' })).rate).toBe(3);
  });

  it('throws without a default rule when nothing matches, and answers null without a book', () => {
    expect(() => findTaxRule(book(rule('salt', ['x'], 5)), subject())).toThrow(NO_DEFAULT_RULE);
    expect(taxBpsFromBook(null, subject())).toBeNull();
  });
});

describe('productKey and rates', () => {
  it('takes the master id when there is one, else name|strength, lower-cased and untrimmed', () => {
    expect(productKey('ABC-1', 'Panadol', '500mg')).toBe('abc-1');
    expect(productKey('', ' Panadol', '500MG ')).toBe(' panadol|500mg ');
    expect(productKey(null, 'Panadol', null)).toBe('panadol|');
  });

  it.each([
    [17.5, 1750],
    [18, 1800],
    [0.145, 15],
    [0.005, 1],
    [0, 0],
    [12.345, 1235],
  ])('%s %% is %s bps', (rate, bps) => {
    expect(taxBpsFromBook(book(rule('default', [], rate)), subject())).toBe(bps);
  });
});
