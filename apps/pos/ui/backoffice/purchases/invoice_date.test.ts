import { describe, expect, it } from 'vitest';

import { localDateText } from '../periods/period';
import { invoiceDateOf } from './invoice_date';

describe('the invoice date', () => {
  it('is 00:00 UTC of the chosen day, and nothing for a day that is not a date', () => {
    const cases: [string, number][] = [
      ['2026-12-14', Date.UTC(2026, 11, 14)],
      ['2024-02-29', Date.UTC(2024, 1, 29)],
      ['2026-02-29', Number.NaN],
      ['2026-04-31', Number.NaN],
      ['2026-13-01', Number.NaN],
      ['14/12/2026', Number.NaN],
      ['', Number.NaN],
    ];
    for (const [text, ms] of cases) expect(invoiceDateOf(text), text).toBe(ms);
  });

  it("starts at this PC's calendar day, which near midnight is not the UTC one", () => {
    // The tests run in Asia/Karachi (UTC+5): 20:30 UTC on the 14th is already the 15th there.
    const late = Date.UTC(2026, 11, 14, 20, 30);
    expect(localDateText(late)).toBe('2026-12-15');
    expect(invoiceDateOf(localDateText(late))).toBe(Date.UTC(2026, 11, 15));
  });
});
