import { describe, expect, it } from 'vitest';

import { destinationBranches, parseCachedBranches } from './cached_branches';

const LAHORE = { storeId: 's-lhr', name: 'Lahore' };
const KARACHI = { storeId: 's-khi', name: 'Karachi' };
const NONE = { branches: [], fetchedAt: null };

describe('cached branches', () => {
  it.each([
    ['a list and its time', JSON.stringify([LAHORE, KARACHI]), '1765700000000', { branches: [LAHORE, KARACHI], fetchedAt: 1765700000000 }],
    ['an empty list', '[]', '1765700000000', { branches: [], fetchedAt: 1765700000000 }],
    [
      'bad entries among good ones, and extra keys',
      JSON.stringify([{ store_id: 'x', name: 'Old' }, { storeId: 7, name: 'N' }, null, ['s', 'n'], { ...LAHORE, city: 'LHR' }]),
      '1765700000000',
      { branches: [LAHORE], fetchedAt: 1765700000000 },
    ],
    ['no list', undefined, '1765700000000', NONE],
    ['no time', JSON.stringify([LAHORE]), undefined, NONE],
    ['a time of 0', JSON.stringify([LAHORE]), '0', NONE],
    ['a negative time', JSON.stringify([LAHORE]), '-5', NONE],
    ['a fractional time', JSON.stringify([LAHORE]), '17657.5', NONE],
    ['a time that is no number', JSON.stringify([LAHORE]), 'yesterday', NONE],
    ['a time beyond exact integers', JSON.stringify([LAHORE]), '99999999999999999999', NONE],
    ['bad JSON', '[{"storeId":', '1765700000000', NONE],
    ['an object, not a list', JSON.stringify(LAHORE), '1765700000000', NONE],
    ['a list without any valid entry', JSON.stringify([{ storeId: 1 }, 'x']), '1765700000000', NONE],
  ])('reads %s', (_, branches, at, want) => {
    expect(parseCachedBranches(branches, at)).toEqual(want);
  });

  it.each([
    ['another named branch', LAHORE, true],
    ['this store itself', { storeId: 's-own', name: 'Here' }, false],
    ['a branch without a name', { storeId: 's-new', name: '' }, false],
    ['a name of blanks', { storeId: 's-new', name: '   ' }, false],
    ['a branch named only by its id', { storeId: 's-new', name: 's-new' }, false],
  ])('offers %s as a destination: %s', (_, branch, offered) => {
    expect(destinationBranches([branch], 's-own')).toEqual(offered ? [branch] : []);
  });
});
