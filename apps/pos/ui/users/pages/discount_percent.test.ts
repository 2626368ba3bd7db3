import { describe, expect, it } from 'vitest';

import { parsePercent, percentToBps } from './discount_percent';

describe('discount percent', () => {
  it.each([
    [12.5, 1250],
    [12.25, 1225],
    [0.125, 13],
    [1.005, 101],
    [0.285, 29],
    [33.333, 3333],
    [33.335, 3334],
    [0, 0],
    [100, 10_000],
    [100.004, 10_000],
    [-1, -100],
  ])('%s %% is %s bps', (percent, bps) => {
    expect(percentToBps(percent)).toBe(bps);
  });

  it('gives no number for a value that is none', () => {
    expect(percentToBps(Number.NaN)).toBeNaN();
    expect(percentToBps(Number.POSITIVE_INFINITY)).toBeNaN();
  });

  it.each([
    ['12.5', 12.5],
    [' 7 ', 7],
    ['7.', 7],
    ['.5', 0.5],
    ['12,25', null],
    ['-3', -3],
    ['', null],
    ['  ', null],
    ['abc', null],
    ['1e2', null],
    ['1.2.3', null],
  ])('reads %j as %s', (text, want) => {
    expect(parsePercent(text)).toBe(want);
  });
});
