import { describe, expect, it } from 'vitest';

import { CASHIER_PERMISSIONS, type Permission } from '../data';
import { REPORT_IDS } from './report_ids';
import { reportList } from './report_list';
import { customDatesInvalid, NAV_OPEN_KEY, readNavOpen, startingCustomDates, writeNavOpen } from './screen_state';

const ALL = REPORT_IDS.map((r) => r.id);
const owner = () => true;
const cashierWithReports = (p: Permission) => p === 'view_reports' || CASHIER_PERMISSIONS.has(p);

describe('the report list', () => {
  it.each([
    ['owner, transfers in use, a tax authority', owner, true, 'FBR', ALL],
    ['no view_profit', cashierWithReports, true, 'FBR', ALL.filter((id) => id !== 'pnl')],
    ['only draft transfers', owner, false, 'FBR', ALL.filter((id) => id !== 'transfers')],
    ['no tax authority (null)', owner, true, null, ALL.filter((id) => id !== 'tax')],
    ['no tax authority (empty)', owner, true, '', ALL.filter((id) => id !== 'tax')],
    ['none of the three', cashierWithReports, false, null, ALL.filter((id) => !['pnl', 'transfers', 'tax'].includes(id))],
  ])('%s', (_name, can, transfersInUse, fiscalAuthority, expected) => {
    expect(reportList({ can, transfersInUse, fiscalAuthority })).toEqual(expected);
  });

  it('keeps the display order', () => {
    expect(ALL).toEqual(['dashboard', 'pnl', 'products', 'companies', 'salesBy', 'purchases', 'stock', 'reorder', 'expiry', 'transfers', 'shifts', 'audit', 'tax']);
  });
});

function memoryStorage(initial: Record<string, string> = {}, broken = false) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k: string) => {
      if (broken) throw new Error('denied');
      return map.get(k) ?? null;
    },
    setItem: (k: string, v: string) => {
      if (broken) throw new Error('full');
      map.set(k, v);
    },
    removeItem: (k: string) => void map.delete(k),
  };
}

describe('the report list open flag', () => {
  it.each([
    ['absent', {}, false, true],
    ['"0"', { [NAV_OPEN_KEY]: '0' }, false, false],
    ['"1"', { [NAV_OPEN_KEY]: '1' }, false, true],
    ['something else', { [NAV_OPEN_KEY]: 'closed' }, false, true],
    ['unreadable storage', { [NAV_OPEN_KEY]: '0' }, true, true],
  ])('reads %s', (_name, initial, broken, open) => {
    expect(readNavOpen(memoryStorage(initial, broken))).toBe(open);
  });

  it('writes "0"/"1" and ignores a failing storage', () => {
    const s = memoryStorage();
    writeNavOpen(false, s);
    expect(s.map.get(NAV_OPEN_KEY)).toBe('0');
    writeNavOpen(true, s);
    expect(s.map.get(NAV_OPEN_KEY)).toBe('1');
    expect(() => writeNavOpen(false, memoryStorage({}, true))).not.toThrow();
  });
});

describe('custom dates', () => {
  it('start as the UTC calendar date, the day before in Karachi until 05:00', () => {
    // 2025-03-10 04:30 in Karachi is 2025-03-09 23:30 UTC.
    expect(startingCustomDates(Date.UTC(2025, 2, 9, 23, 30))).toEqual({ from: '2025-03-09', to: '2025-03-09' });
    expect(startingCustomDates(Date.UTC(2025, 2, 10, 0, 30))).toEqual({ from: '2025-03-10', to: '2025-03-10' });
  });

  it.each([
    ['2025-03-01', '2025-03-31', false],
    ['2025-03-05', '2025-03-05', false],
    ['2025-03-05', '2025-03-04', true],
    ['', '2025-03-04', true],
    ['2025-03-05', '', true],
    ['2025-12-31', '2026-01-01', false],
  ])('%s to %s is invalid: %s', (from, to, invalid) => {
    expect(customDatesInvalid({ from, to })).toBe(invalid);
  });
});
