// The counters screen's rules about time and codes, apart from the screen so they read plainly:
// how a PC's presence is told, when a pairing code has run out, and how a code is shown.
import type { CounterSeen } from '../hub_commands';

/** A counter heard from within this long counts as connected. */
export const CONNECTED_WITHIN_MS = 120_000;

export type Presence =
  | { kind: 'thisPc' }
  | { kind: 'never' }
  | { kind: 'connected'; address: string }
  | { kind: 'lastSeen'; at: number; address: string };

export function presenceOf(deviceId: string, thisDeviceId: string, seen: CounterSeen | undefined, now: number): Presence {
  if (deviceId === thisDeviceId) return { kind: 'thisPc' };
  if (seen === undefined || seen.lastSeenAt === null) return { kind: 'never' };
  const address = seen.lastAddress;
  return now - seen.lastSeenAt <= CONNECTED_WITHIN_MS ? { kind: 'connected', address } : { kind: 'lastSeen', at: seen.lastSeenAt, address };
}

/** True once any paired counter has reached the hub. */
export function anyCounterSeen(seen: ReadonlyMap<string, CounterSeen>): boolean {
  return [...seen.values()].some((s) => s.lastSeenAt !== null);
}

/** "123 456": the first three digits, a space, the last three. */
export function spacedCode(code: string): string {
  return `${code.slice(0, 3)} ${code.slice(3)}`;
}

/** The time a code has left as "m:ss", rounded up to whole seconds; null once it has expired. */
export function timeLeft(expiresAt: number, now: number): string | null {
  if (now >= expiresAt) return null;
  const seconds = Math.ceil((expiresAt - now) / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}
