import { describe, expect, it } from 'vitest';

import { placeTourCard } from './tour_placement';
import { expiryBadgeDays } from './use_nav_badges';
import { initialsOf } from './UserBox';

describe('expiry badge window', () => {
  it.each([
    [null, 90],
    [30, 90],
    [90, 90],
    [120, 120],
  ])('alert days %s count over %s days', (alertDays, days) => {
    expect(expiryBadgeDays(alertDays)).toBe(days);
  });
});

describe('tour card placement', () => {
  it.each([
    ['beside the entry, 12 px higher', { top: 100, right: 210 }, { left: 226, top: 88 }],
    ['never above 12 px from the top', { top: 8, right: 64 }, { left: 80, top: 12 }],
    ['bottom right without an entry', null, { right: 24, bottom: 24 }],
  ])('%s', (_case, anchor, placement) => {
    expect(placeTourCard(anchor)).toEqual(placement);
  });
});

describe('user initials', () => {
  it.each([
    ['Amna Raza', 'AM'],
    [' bilal', 'BI'],
    ['Ž', 'Ž'],
  ])('%s → %s', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});
