// An expense's calendar day and the shares its summary chips show (Vitest runs in Asia/Karachi).
import { describe, expect, it } from 'vitest';

import { categoryShare, isAfterLocalDay, localNoon } from './expense_input';

describe('expense days and shares', () => {
  it('stores a day as its local noon and compares local calendar days', () => {
    expect(localNoon(2025, 3, 10)).toBe(Date.UTC(2025, 2, 10, 7, 0, 0));
    expect(new Date(localNoon(2024, 2, 29)).getDate()).toBe(29);
    const late = new Date(2025, 2, 10, 23, 59, 59, 999).getTime();
    const cases: [string, number, number, boolean][] = [
      ['any hour of the same day', late, new Date(2025, 2, 10, 0, 0).getTime(), false],
      ['the next day, just after midnight', new Date(2025, 2, 11, 0, 0).getTime(), late, true],
      ['an earlier day', localNoon(2025, 3, 9), localNoon(2025, 3, 10), false],
      ['a later month, earlier day number', localNoon(2025, 4, 1), localNoon(2025, 3, 31), true],
      ['a later year, earlier month', localNoon(2026, 1, 1), localNoon(2025, 12, 31), true],
      ['an earlier year, later month', localNoon(2024, 12, 31), localNoon(2025, 1, 1), false],
      // 20:00 UTC is already the next day here.
      ['the local day, not the UTC one', Date.UTC(2025, 2, 10, 20, 0), Date.UTC(2025, 2, 10, 12, 0), true],
    ];
    for (const [name, a, b, want] of cases) expect(isAfterLocalDay(a, b), name).toBe(want);
  });

  it('gives each category its share with one decimal', () => {
    expect([categoryShare(100, 300), categoryShare(200, 300)]).toEqual([33.3, 66.7]);
    expect([categoryShare(0, 0), categoryShare(500, 500), categoryShare(1, 3_000)]).toEqual([0, 100, 0]);
  });
});
