// The counter-link record of lan_status on a counter, and when two of them count as the same,
// so that the 1.5-second poll does not re-render the page for every small latency wobble.

export interface CounterStatus {
  mode: 'counter';
  deviceId: string;
  deviceName?: string;
  mainName?: string;
  mainAddress?: string;
  storeName?: string;
  connected: boolean;
  error: string | null;
  clockOffsetMs: number | null;
  mainVersion?: string | null;
  latencyMs: number | null;
  retryAt?: number | null;
  failedAttempts?: number;
  fingerprint?: string;
  [key: string]: unknown;
}

function closeEnough(a: unknown, b: unknown, below: number): boolean {
  if (a === null && b === null) return true;
  if (typeof a !== 'number' || typeof b !== 'number') return false;
  return Math.abs(a - b) < below;
}

export function sameCounterStatus(a: CounterStatus | null, b: CounterStatus | null): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => {
    if (key === 'latencyMs') return closeEnough(a[key], b[key], 20);
    if (key === 'clockOffsetMs') return closeEnough(a[key], b[key], 1000);
    return a[key] === b[key];
  });
}
