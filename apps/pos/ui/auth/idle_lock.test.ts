import { describe, expect, it } from 'vitest';

import { idleLockMs } from './idle_lock';

describe('idle lock time', () => {
  it.each([
    [3, 5, 3],
    [10, 5, 5],
    [null, 5, 5],
    [null, undefined, 5],
    [0, 5, 1],
    [7, 0, 1],
  ])('idle lock: user %s, store %s → %i minutes', (user, store, minutes) => {
    expect(idleLockMs(user, store)).toBe(minutes * 60_000);
  });
});
