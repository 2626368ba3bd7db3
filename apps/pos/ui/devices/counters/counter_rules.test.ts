import { describe, expect, it } from 'vitest';

import { anyCounterSeen, presenceOf, spacedCode, timeLeft } from './counter_rules';

const NOW = Date.UTC(2026, 11, 14, 8, 0, 0);
const seen = (lastSeenAt: number | null, lastAddress = '') => ({ deviceId: 'c-1', lastSeenAt, lastAddress });

describe('counters screen rules', () => {
  it.each([
    ['this PC, whatever the hub saw', 'me', seen(NOW), { kind: 'thisPc' }],
    ['never paired or never seen', 'c-1', undefined, { kind: 'never' }],
    ['paired, not seen yet', 'c-1', seen(null), { kind: 'never' }],
    ['seen 119 s ago', 'c-1', seen(NOW - 119_000, '192.168.1.20'), { kind: 'connected', address: '192.168.1.20' }],
    ['seen exactly 120 s ago', 'c-1', seen(NOW - 120_000), { kind: 'connected', address: '' }],
    ['seen 121 s ago', 'c-1', seen(NOW - 121_000, '10.0.0.5'), { kind: 'lastSeen', at: NOW - 121_000, address: '10.0.0.5' }],
  ])('presence: %s', (_name, id, counter, presence) => {
    expect(presenceOf(id, 'me', counter, NOW)).toEqual(presence);
  });

  it.each([
    [5 * 60_000, '5:00'],
    [61_000, '1:01'],
    [59_001, '1:00'],
    [1, '0:01'],
    [0, null],
    [-5_000, null],
  ])('a code with %i ms left shows %s', (left, text) => {
    expect(timeLeft(NOW + left, NOW)).toBe(text);
  });

  it('spaces the code and tells whether any counter was ever seen', () => {
    expect(spacedCode('012345')).toBe('012 345');
    expect(anyCounterSeen(new Map([['a', seen(null)]]))).toBe(false);
    expect(anyCounterSeen(new Map([['a', seen(null)], ['b', seen(NOW)]]))).toBe(true);
    expect(anyCounterSeen(new Map())).toBe(false);
  });
});
