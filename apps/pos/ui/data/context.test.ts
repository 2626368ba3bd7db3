import { describe, expect, it } from 'vitest';
import { createDomainContext, monotonicIds, uuidV7 } from './context';

describe('ids and the context', () => {
  it('makes UUID v7 texts that carry the clock reading', () => {
    const ms = Date.UTC(2026, 11, 14, 8, 0, 0, 123);
    const ids = Array.from({ length: 50 }, () => uuidV7(ms));
    for (const id of ids) {
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(parseInt(id.replace(/-/g, '').slice(0, 12), 16)).toBe(ms);
    }
    expect(new Set(ids).size).toBe(50);
  });

  it('keeps ids in the order they were made within one millisecond, after the clock steps back and over a carry', () => {
    let now = Date.UTC(2026, 11, 14, 8, 0, 0, 123);
    // The random bits end in 0xff, so the second id carries into the byte before.
    const carrying = (bytes: Uint8Array) => bytes.fill(0x10).fill(0xff, 15);
    const ids = monotonicIds(() => now, carrying);
    const made = [ids.newId(), ids.newId()];
    now -= 5_000;
    made.push(ids.newId(), ids.newId());
    now += 10_000;
    made.push(ids.newId());
    expect([...made].sort()).toEqual(made);
    expect(new Set(made).size).toBe(made.length);
    for (const id of made) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(made[1].endsWith('1100')).toBe(true);
    expect(parseInt(made[4].replace(/-/g, '').slice(0, 12), 16)).toBe(now);
  });

  it('takes the frame’s clock, limiter and guard and starts without a device id', () => {
    const frame = {
      clock: { now: () => Date.UTC(2030, 0, 1) },
      bumpDataVersion: () => undefined,
      limiter: { assertAllowed: () => undefined, recordFailure: () => undefined, recordSuccess: () => undefined },
      clockGuard: { problem: () => null, verified: () => true },
    };
    const ctx = createDomainContext('store-1', undefined, frame);
    expect(ctx).toMatchObject({ storeId: 'store-1', deviceId: '', clock: frame.clock, limiter: frame.limiter, clockGuard: frame.clockGuard });
    expect(ctx.ids.newId().replace(/-/g, '').slice(0, 12)).toBe(Date.UTC(2030, 0, 1).toString(16).padStart(12, '0'));
  });
});
