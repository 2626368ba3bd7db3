import { describe, expect, it } from 'vitest';

import {
  compactRupees,
  formatDate,
  formatDateTime,
  formatPaisa,
  formatQuantity,
  formatRupees,
  formatRupeesCompact,
  formatTime,
  paisaToInput,
  paisaToText,
  parseAmount,
  parsePercentBps,
  parseRupees,
  pluralizeUnit,
  productDisplayName,
  splitCreditLine,
} from './index';

const M = '\u2212';

describe('money', () => {
  it('formats whole rupees, half a rupee away from zero', () => {
    const cases: [number, string][] = [
      [0, 'Rs 0'],
      [49, 'Rs 0'],
      [-49, 'Rs 0'],
      [50, 'Rs 1'],
      [-50, `${M}Rs 1`],
      [150, 'Rs 2'],
      [-149, `${M}Rs 1`],
      [-150, `${M}Rs 2`],
      [123_400, 'Rs 1,234'],
      [123_449, 'Rs 1,234'],
      [-5_000, `${M}Rs 50`],
      [1_234_567_800, 'Rs 12,345,678'],
    ];
    for (const [paisa, want] of cases) expect(formatRupees(paisa), String(paisa)).toBe(want);
  });

  it('shortens from one crore up and keeps the exact amount', () => {
    expect(formatRupeesCompact(999_999_949)).toEqual({ text: 'Rs 9,999,999', exact: null });
    expect(formatRupeesCompact(999_999_950)).toEqual({ text: 'Rs 1 Cr', exact: 'Rs 10,000,000' });
    expect(formatRupeesCompact(1_000_000_000)).toEqual({ text: 'Rs 1 Cr', exact: 'Rs 10,000,000' });
    expect(formatRupeesCompact(1_234_567_800)).toEqual({ text: 'Rs 1.23 Cr', exact: 'Rs 12,345,678' });
    expect(formatRupeesCompact(-2_500_000_000)).toEqual({ text: `${M}Rs 2.5 Cr`, exact: `${M}Rs 25,000,000` });
    expect(formatRupeesCompact(-5_000)).toEqual({ text: `${M}Rs 50`, exact: null });
  });

  it('gives the exact amount beside the compact text on either side of a crore', () => {
    expect(compactRupees(999_999_949)).toEqual({ text: 'Rs 9,999,999', exact: 'Rs 9,999,999' });
    expect(compactRupees(1_234_567_800)).toEqual({ text: 'Rs 1.23 Cr', exact: 'Rs 12,345,678' });
    expect(compactRupees(-5_000)).toEqual({ text: `${M}Rs 50`, exact: `${M}Rs 50` });
  });

  it('formats paisa with two decimals', () => {
    const cases: [number, string][] = [
      [1_250, 'Rs 12.50'],
      [0, 'Rs 0.00'],
      [-5, `${M}Rs 0.05`],
      [123_456_789, 'Rs 1,234,567.89'],
    ];
    for (const [paisa, want] of cases) expect(formatPaisa(paisa)).toBe(want);
  });

  it('reads typed amounts', () => {
    const cases: [string, number, number][] = [
      // text, parseRupees, parseAmount
      ['1234', 123_400, 123_400],
      ['  12.5 ', 1_250, 1_250],
      ['1,234.56', 123_456, Number.NaN],
      ['0.005', 1, 1],
      ['-3', -300, -300],
      ['', Number.NaN, Number.NaN],
      ['   ', Number.NaN, Number.NaN],
      [',', Number.NaN, Number.NaN],
      ['abc', Number.NaN, Number.NaN],
      ['12abc', Number.NaN, Number.NaN],
      ['Infinity', Number.NaN, Number.NaN],
    ];
    for (const [text, rupees, amount] of cases) {
      expect(parseRupees(text), `parseRupees ${text}`).toBe(rupees);
      expect(parseAmount(text), `parseAmount ${text}`).toBe(amount);
    }
  });

  it('writes paisa back as rupee text', () => {
    expect(paisaToInput(123_400)).toBe('1234');
    expect(paisaToInput(123_450)).toBe('1234.50');
    expect(paisaToInput(5)).toBe('0.05');
    expect(paisaToInput(0)).toBe('0');
    expect(paisaToText(1_250)).toBe('12.5');
    expect(paisaToText(123_400)).toBe('1234');
  });
});

describe('percent', () => {
  it('reads a typed percent into basis points', () => {
    const cases: [string, number][] = [
      ['12.5', 1_250],
      [' 1.005 ', 101],
      ['17.5', 1_750],
      ['12.345', 1_235],
      ['0', 0],
      ['100', 10_000],
      ['.5', 50],
      ['5.', 500],
      ['-2', -200],
      ['', Number.NaN],
      ['  ', Number.NaN],
      ['x', Number.NaN],
      ['abc', Number.NaN],
      ['1e2', Number.NaN],
      ['12%', Number.NaN],
      ['Infinity', Number.NaN],
    ];
    for (const [text, bps] of cases) expect(parsePercentBps(text), JSON.stringify(text)).toBe(bps);
  });
});

describe('quantities', () => {
  it('pluralizes unit names', () => {
    const cases: [string, number, string][] = [
      ['box', 2, 'boxes'],
      ['BOX', 0, 'BOXes'],
      ['glass', 3, 'glasses'],
      ['pouch', 2, 'pouches'],
      ['dish', 2, 'dishes'],
      ['strip', 2, 'strips'],
      ['tablet', 1, 'tablet'],
      ['', 5, ''],
    ];
    for (const [name, count, want] of cases) expect(pluralizeUnit(name, count)).toBe(want);
  });

  it('breaks base units into the larger units', () => {
    const strip = { name: 'strip', factor: 10 };
    const box = { name: 'box', factor: 30 };
    const cases: [number, string, { name: string; factor: number }[], string][] = [
      [-25, 'tablet', [strip], `${M}(2 strips + 5 tablets)`],
      [-20, 'tablet', [strip], `${M}2 strips`],
      [-7, 'tablet', [strip], `${M}7 tablets`],
      [25, 'tablet', [], '25 tablets'],
      [25, 'tablet', [{ name: 'tablet', factor: 1 }], '25 tablets'],
      [0, 'tablet', [strip, box], '0 tablets'],
      [1, 'tablet', [strip], '1 tablet'],
      [7, 'tablet', [strip], '7 tablets'],
      // Larger units first whatever order they come in.
      [64, 'tablet', [strip, box], '2 boxes + 4 tablets'],
      [73, 'tablet', [strip, box], '2 boxes + 1 strip + 3 tablets'],
      [40, 'tablet', [box, strip], '1 box + 1 strip'],
      [7, '', [strip], '7'],
    ];
    for (const [qty, base, units, want] of cases) expect(formatQuantity(qty, base, units), `${qty}`).toBe(want);
  });
});

describe('text', () => {
  it('adds the strength to a product name only when missing', () => {
    const cases: [string, string | null, string][] = [
      ['Panadol', '500mg', 'Panadol 500mg'],
      ['Panadol', '  500mg ', 'Panadol 500mg'],
      ['Panadol 500MG', '500mg', 'Panadol 500MG'],
      ['Panadol', '', 'Panadol'],
      ['Panadol', '   ', 'Panadol'],
      ['Panadol', null, 'Panadol'],
    ];
    for (const [name, strength, want] of cases) expect(productDisplayName(name, strength)).toBe(want);
  });

  it('splits the credit line at middle dots', () => {
    expect(splitCreditLine('Quorvex by Kelvo · 0300 1234567 ·  kelvo.example ')).toEqual([
      'Quorvex by Kelvo',
      '0300 1234567',
      'kelvo.example',
    ]);
    expect(splitCreditLine(' · a··b · ')).toEqual(['a', 'b']);
    expect(splitCreditLine('')).toEqual([]);
  });
});

describe('dates and times in Pakistan time', () => {
  it('runs in the Karachi zone, which the test setup gives every worker', () => {
    expect(new Date(0).getTimezoneOffset()).toBe(-300);
    expect(new Date(Date.UTC(2026, 6, 1)).getTimezoneOffset()).toBe(-300);
  });

  // 2026-03-05 04:05 UTC is 9:05 AM in Karachi (UTC+5).
  const morning = Date.UTC(2026, 2, 5, 4, 5);
  it('formats dates and 12-hour times', () => {
    expect(formatDate(morning)).toBe('5 Mar 2026');
    expect(formatTime(morning)).toBe('9:05 AM');
    expect(formatDateTime(morning)).toBe('5 Mar 2026, 9:05 AM');
    // Karachi midnight and noon both read 12.
    expect(formatTime(Date.UTC(2026, 2, 4, 19, 0))).toBe('12:00 AM');
    expect(formatTime(Date.UTC(2026, 2, 5, 7, 30))).toBe('12:30 PM');
    expect(formatTime(Date.UTC(2026, 2, 5, 18, 59))).toBe('11:59 PM');
    // 20:30 UTC on the 4th is already the 5th in Karachi.
    expect(formatDate(Date.UTC(2026, 2, 4, 20, 30))).toBe('5 Mar 2026');
  });
});
