// Expiry values, the day a batch stops selling, its bucket and the expiry field's texts.
import { describe, expect, it } from 'vitest';

import { validateInput } from '../data';
import { DAY_MS, expiryBucket, expiryOfMonth, formatExpiry, isExpired } from './expiry';
import { expiryInput } from './expiry_input';

describe('expiry', () => {
  it('is 00:00 UTC of the month\'s last day, leap years included', () => {
    expect(new Date(expiryOfMonth(2, 2028)).toISOString()).toBe('2028-02-29T00:00:00.000Z');
    expect(new Date(expiryOfMonth(2, 2027)).toISOString()).toBe('2027-02-28T00:00:00.000Z');
    expect(new Date(expiryOfMonth(12, 2027)).toISOString()).toBe('2027-12-31T00:00:00.000Z');
  });

  it('sells through the last day and expires at 00:00 UTC of the next', () => {
    const march = expiryOfMonth(3, 2027);
    expect(isExpired(march, Date.UTC(2027, 2, 31, 23, 59, 59, 999))).toBe(false);
    expect(isExpired(march, Date.UTC(2027, 3, 1))).toBe(true);
    expect(expiryBucket(march, Date.UTC(2027, 2, 31, 23, 59, 59, 999))).toEqual({ bucket: 'd30', daysLeft: 0 });
    expect(expiryBucket(march, Date.UTC(2027, 3, 1))).toEqual({ bucket: 'expired', daysLeft: 0 });
    expect(expiryBucket(march, Date.UTC(2027, 3, 3))).toEqual({ bucket: 'expired', daysLeft: -2 });
  });

  it.each([
    [30, 'd30'],
    [31, 'd60'],
    [60, 'd60'],
    [61, 'd90'],
    [90, 'd90'],
    [91, 'later'],
  ])('puts %i days left in %s', (days, bucket) => {
    const expiry = expiryOfMonth(6, 2027);
    // Days left count the expiry day itself, so this instant leaves exactly `days`.
    const now = expiry + DAY_MS - days * DAY_MS;
    expect(expiryBucket(expiry, now)).toEqual({ bucket, daysLeft: days });
    expect(expiryBucket(expiry, now + 1)).toEqual(expiryBucket(expiry, now + DAY_MS - 1));
  });

  it('reads as MM/YY in UTC', () => {
    expect(formatExpiry(expiryOfMonth(3, 2027))).toBe('03/27');
    expect(formatExpiry(expiryOfMonth(12, 2100))).toBe('12/00');
  });

  const NOT_A_NUMBER = 'Enter the expiry as MM/YYYY, e.g. 03/2027';
  it.each([
    ['a text', '03/2027', NOT_A_NUMBER],
    ['nothing', undefined, NOT_A_NUMBER],
    ['NaN', Number.NaN, NOT_A_NUMBER],
    ['a fraction', 1.5, 'Enter a valid expiry date'],
    ['the 15th of a month', Date.UTC(2027, 2, 15), 'Expiry must be the last day of a month'],
    ['a month end at noon', Date.UTC(2027, 2, 31, 12), 'Expiry must be the last day of a month'],
    ['an integer past 2^53', 2 ** 60, 'Expiry must be the last day of a month'],
  ])('refuses %s with its one text', (_name, value, text) => {
    expect(() => validateInput(expiryInput, value)).toThrow(text);
    expect(expiryInput.safeParse(value).error?.issues.map((i) => i.message)).toEqual([text]);
  });

  it('accepts a month end', () => {
    expect(validateInput(expiryInput, expiryOfMonth(2, 2028))).toBe(Date.UTC(2028, 1, 29));
  });
});
