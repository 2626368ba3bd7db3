// What the counter-link banner and pill show for a counter record, kept apart from the
// components so that the rules can be read and tested on their own.
import { REPAIR_LAN_CODES } from '../../../kit/store/lan_codes';
import type { CounterStatus } from '../../../kit/store/counter_status';

export type CounterLinkProblem =
  /** A problem only pairing again or an update cures; the boot shows the blocked-counter screen. */
  | { kind: 'blocked'; code: string }
  /** The link is down and retries by itself. */
  | { kind: 'reconnecting'; retryAt: number | null };

/** Why a counter's link is down, or null when it is up (or this PC is no counter). */
export function counterLinkProblem(counter: CounterStatus | null): CounterLinkProblem | null {
  if (counter === null || counter.connected) return null;
  const code = counter.error ?? '';
  if (REPAIR_LAN_CODES.has(code) || code === 'LAN_VERSION_MISMATCH') return { kind: 'blocked', code };
  const retryAt = counter.retryAt;
  return { kind: 'reconnecting', retryAt: typeof retryAt === 'number' && Number.isFinite(retryAt) ? retryAt : null };
}

/** The pill's tooltip: the main PC's name and address, and the latency while connected. */
export function counterPillTooltip(counter: CounterStatus): string {
  const parts = [counter.mainName ?? '', counter.mainAddress ?? ''];
  if (counter.connected && typeof counter.latencyMs === 'number') parts.push(`${counter.latencyMs} ms`);
  return parts.join(' · ');
}
