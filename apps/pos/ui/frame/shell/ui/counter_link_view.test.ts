// What the counter-link banner and pill show for a counter record.
import { describe, expect, it } from 'vitest';

import type { CounterStatus } from '../../../kit/store/counter_status';
import { counterLinkProblem, counterPillTooltip } from './counter_link_view';

const counter = (over: Partial<CounterStatus>): CounterStatus => ({
  mode: 'counter',
  deviceId: 'dev-1',
  deviceName: 'Counter 2',
  mainName: 'Front desk',
  mainAddress: '192.168.1.10:48620',
  connected: false,
  error: null,
  clockOffsetMs: 0,
  latencyMs: null,
  retryAt: null,
  ...over,
});

describe('counter link view', () => {
  it('tells a blocked counter from one that reconnects by itself', () => {
    const cases: [string, CounterStatus | null, ReturnType<typeof counterLinkProblem>][] = [
      ['no counter record', null, null],
      ['connected', counter({ connected: true, error: 'LAN_REVOKED' }), null],
      ['revoked', counter({ error: 'LAN_REVOKED' }), { kind: 'blocked', code: 'LAN_REVOKED' }],
      ['not paired', counter({ error: 'LAN_NOT_PAIRED' }), { kind: 'blocked', code: 'LAN_NOT_PAIRED' }],
      ['wrong server', counter({ error: 'LAN_WRONG_SERVER' }), { kind: 'blocked', code: 'LAN_WRONG_SERVER' }],
      ['other version', counter({ error: 'LAN_VERSION_MISMATCH' }), { kind: 'blocked', code: 'LAN_VERSION_MISMATCH' }],
      ['unreachable with a retry', counter({ error: 'main PC not reachable', retryAt: 5000 }), { kind: 'reconnecting', retryAt: 5000 }],
      ['down without a retry time', counter({}), { kind: 'reconnecting', retryAt: null }],
    ];
    for (const [name, status, want] of cases) expect(counterLinkProblem(status), name).toEqual(want);
  });

  it('names the main PC in the tooltip, with the latency only while connected', () => {
    expect(counterPillTooltip(counter({ connected: true, latencyMs: 12 }))).toBe('Front desk · 192.168.1.10:48620 · 12 ms');
    expect(counterPillTooltip(counter({ connected: true }))).toBe('Front desk · 192.168.1.10:48620');
    expect(counterPillTooltip(counter({ connected: false, latencyMs: 12 }))).toBe('Front desk · 192.168.1.10:48620');
  });
});
