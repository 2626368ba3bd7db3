// The periods on a fixed clock (Vitest runs in Asia/Karachi), their labels, and the helpers
// that turn query answers into figures.
import { describe, expect, it } from 'vitest';

import type { DomainContext } from '../../data';
import { formatDate } from '../../kit/format';
import { periodLabel, periodRange, type CustomDates, type PeriodKind } from './period';
import { costFromRaw, num, percentOf, queryRows } from './query_rows';
import { deviceNameOf } from './use_device_names';

const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const none: CustomDates = { from: '', to: '' };

describe('periodRange', () => {
  const sunday = at(2025, 3, 16, 21, 30);
  const monday = at(2025, 3, 17, 0, 5);
  const firstOfMonth = at(2025, 4, 1, 9);
  const january = at(2025, 1, 15, 23, 59);
  const cases: [string, PeriodKind, number, CustomDates, number, number][] = [
    ['today', 'today', sunday, none, at(2025, 3, 16), at(2025, 3, 17)],
    ['yesterday', 'yesterday', sunday, none, at(2025, 3, 15), at(2025, 3, 16)],
    ['a week seen on Sunday starts six days back, on Monday', 'week', sunday, none, at(2025, 3, 10), at(2025, 3, 17)],
    ['a week seen on Monday is that day', 'week', monday, none, at(2025, 3, 17), at(2025, 3, 18)],
    ['this month on the 1st is one day', 'month', firstOfMonth, none, at(2025, 4, 1), at(2025, 4, 2)],
    ['last month from the 1st is the whole of it', 'lastMonth', firstOfMonth, none, at(2025, 3, 1), at(2025, 4, 1)],
    ['last month in January is December', 'lastMonth', january, none, at(2024, 12, 1), at(2025, 1, 1)],
    ['custom, one day', 'custom', sunday, { from: '2025-03-10', to: '2025-03-10' }, at(2025, 3, 10), at(2025, 3, 11)],
    ['custom, a month', 'custom', sunday, { from: '2025-03-01', to: '2025-03-31' }, at(2025, 3, 1), at(2025, 4, 1)],
    ['custom with empty fields is today', 'custom', sunday, none, at(2025, 3, 16), at(2025, 3, 17)],
    ['custom with only From runs to the end of today', 'custom', sunday, { from: '2025-03-02', to: '' }, at(2025, 3, 2), at(2025, 3, 17)],
    ['custom To before From is the one day From', 'custom', sunday, { from: '2025-03-12', to: '2025-03-05' }, at(2025, 3, 12), at(2025, 3, 13)],
  ];
  it.each(cases)('%s', (_name, kind, now, custom, from, to) => {
    expect(periodRange(kind, now, custom)).toEqual({ from, to });
  });

  it('reads a typed date as a local day, not as midnight UTC', () => {
    // Midnight UTC is 05:00 here: a UTC reading would start the day five hours late.
    expect(periodRange('custom', at(2025, 6, 1), { from: '2025-05-20', to: '2025-05-20' }).from).toBe(at(2025, 5, 20));
  });
});

describe('periodLabel', () => {
  it('names one day by its date and several by their first and last day', () => {
    expect(periodLabel(periodRange('custom', at(2025, 3, 16), { from: '2025-03-10', to: '2025-03-10' }))).toBe('10 Mar 2025');
    expect(periodLabel(periodRange('custom', at(2025, 3, 16), { from: '2025-03-01', to: '2025-03-31' }))).toBe(
      '1 Mar 2025 – 31 Mar 2025',
    );
    // The runtime writes the en-GB short September as it likes ("Sep" or "Sept").
    const september = periodRange('lastMonth', at(2025, 10, 4));
    expect(periodLabel(september)).toBe(`${formatDate(at(2025, 9, 1))} – ${formatDate(at(2025, 9, 30))}`);
  });
});

describe('report figures', () => {
  it('turns raw sums into figures', () => {
    const percents: [number, number, number][] = [
      [1, 3, 33.33],
      [2, 3, 66.67],
      [5, 0, 0],
      [5, -10, 0],
      [-1, 4, -25],
    ];
    for (const [part, whole, want] of percents) expect(percentOf(part, whole), `${part}/${whole}`).toBe(want);
    expect([num(null), num(undefined), num(12), num('7')]).toEqual([0, 0, 12, 7]);
    expect([costFromRaw(null), costFromRaw(12_345_000), costFromRaw(14_999), costFromRaw(15_000)]).toEqual([0, 1_235, 1, 2]);
  });

  it('names the columns of array rows and object rows alike', async () => {
    const answer = (rows: unknown) =>
      ({ driver: { query: async () => ({ rows }) } }) as unknown as DomainContext;
    const want = [
      { name: 'Rent', total: 500 },
      { name: 'Gas', total: null },
    ];
    expect(await queryRows(answer([['Rent', 500], ['Gas', null]]), 'SELECT', [], ['name', 'total'])).toEqual(want);
    expect(
      await queryRows(answer([{ a: 'Rent', b: 500 }, { a: 'Gas', b: null }]), 'SELECT', [], ['name', 'total']),
    ).toEqual(want);
    expect(await queryRows(answer(undefined), 'SELECT', [], ['name'])).toEqual([]);
  });

  it('names a PC by its row, and nothing for no id or one the store does not have', () => {
    const rows = [
      { id: 'pc-1', name: 'Main PC' },
      { id: 'pc-2', name: 'Counter 1' },
    ];
    expect([deviceNameOf(rows, 'pc-2'), deviceNameOf(rows, null), deviceNameOf(rows, ''), deviceNameOf(rows, 'pc-9')]).toEqual(['Counter 1', null, null, null]);
  });
});
