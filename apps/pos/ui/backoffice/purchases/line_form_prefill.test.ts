import { describe, expect, it } from 'vitest';

import { prefillExpiry, type ExpiryFields } from './line_form_prefill';

const MARCH_2027 = Date.UTC(2027, 2, 31);
const NOV_2028 = Date.UTC(2028, 10, 30);
const EMPTY: ExpiryFields = { expiryMonth: '', expiryYear: '' };

describe('the expiry pre-fill', () => {
  it('fills empty fields with the month without a leading zero and the four-digit year', () => {
    expect(prefillExpiry(EMPTY, null, MARCH_2027)).toEqual({
      fields: { expiryMonth: '3', expiryYear: '2027' },
      filled: { expiryMonth: '3', expiryYear: '2027' },
    });
  });

  it('replaces or clears its own values as the batch number changes, in turn', () => {
    const first = prefillExpiry(EMPTY, null, MARCH_2027);
    const second = prefillExpiry(first.fields, first.filled, NOV_2028);
    expect(second.fields).toEqual({ expiryMonth: '11', expiryYear: '2028' });
    // A batch number nobody knows takes the pre-filled expiry back out.
    expect(prefillExpiry(second.fields, second.filled, null)).toEqual({ fields: EMPTY, filled: null });
  });

  it('never replaces what was typed, nor half of it', () => {
    const first = prefillExpiry(EMPTY, null, MARCH_2027);
    const cases: [string, ExpiryFields, ExpiryFields | null, number | null][] = [
      ['typed over the pre-fill, then an unknown batch', { expiryMonth: '4', expiryYear: '2027' }, first.filled, null],
      ['typed over the pre-fill, then another known batch', { expiryMonth: '3', expiryYear: '28' }, first.filled, NOV_2028],
      ['typed before any pre-fill', { expiryMonth: '5', expiryYear: '29' }, null, MARCH_2027],
      ['only the month typed', { expiryMonth: '5', expiryYear: '' }, null, MARCH_2027],
    ];
    for (const [name, fields, filled, known] of cases) {
      expect(prefillExpiry(fields, filled, known), name).toEqual({ fields, filled: null });
    }
  });

  it('leaves empty fields empty when the batch is unknown', () => {
    expect(prefillExpiry(EMPTY, null, null)).toEqual({ fields: EMPTY, filled: null });
  });
});
