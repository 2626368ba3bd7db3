// The main PC's hub as the counters screen sees it, through the native commands: whether it
// serves counters and where, the pairing code of the "Add a counter" window, and when each
// paired counter was last seen. Replies are read into their records here, once.
import { nativeCommands } from '../data';

/** The hub of a main PC: listening on `port` at `addresses`, or not, with why. */
export interface HubStatus {
  listening: boolean;
  port: number | null;
  addresses: string[];
  error: string | null;
}

/** An open pairing code: six digits, its expiry (epoch ms) and the hub certificate's short fingerprint. */
export interface PairingCode {
  code: string;
  expiresAt: number;
  fingerprint: string;
  countersUsed: number;
}

/** When a paired counter last reached the hub, and from where. */
export interface CounterSeen {
  deviceId: string;
  lastSeenAt: number | null;
  lastAddress: string;
}

/** The hub's state from a lan_status answer; null unless this PC is the main PC. */
export function hubStatusOf(answer: unknown): HubStatus | null {
  if (typeof answer !== 'object' || answer === null || (answer as { mode?: unknown }).mode !== 'main') return null;
  const a = answer as Record<string, unknown>;
  return {
    listening: a.listening === true,
    port: typeof a.port === 'number' ? a.port : null,
    addresses: Array.isArray(a.addresses) ? a.addresses.filter((x): x is string => typeof x === 'string') : [],
    error: typeof a.error === 'string' ? a.error : null,
  };
}

export async function readHubStatus(): Promise<HubStatus | null> {
  return hubStatusOf(await nativeCommands.lanStatus());
}

/** Tries to open the hub's port again; answers the hub's state afterwards. */
export async function retryHub(): Promise<HubStatus | null> {
  return hubStatusOf(await nativeCommands.lanRetryHub());
}

export async function issuePairingCode(): Promise<PairingCode> {
  return (await nativeCommands.lanPairingCode()) as PairingCode;
}

/** Closes the open code, if any; a failure changes nothing the screen could act on. */
export async function cancelPairingCode(): Promise<void> {
  await nativeCommands.lanCancelPairing().catch(() => undefined);
}

/** The paired counters the hub has seen, by device id. */
export async function readCountersSeen(): Promise<Map<string, CounterSeen>> {
  const list = (await nativeCommands.lanCountersSeen()) as CounterSeen[];
  return new Map(list.map((seen) => [seen.deviceId, seen]));
}
