// The cloud backup status as the page polls it: cloud_status at once and then on a timer. The
// shell's cloud pill asks every 15 s; the checks that only need to know whether the PC is linked
// ask every minute.
import { useCallback, useEffect, useRef, useState } from 'react';

import { nativeCommands } from '../../data';
import { useAppStore } from './app_store';

export interface CloudStatus {
  configured: boolean;
  linked: boolean;
  state: string;
  pending: number;
  parked: number;
  lastPushAt: number | null;
  lastError: string | null;
  syncIntervalSecs: number;
  nextManualAt: number | null;
}

export const CLOUD_STATUS_POLL_MS = 15_000;
export const CLOUD_LINK_CHECK_MS = 60_000;

const optionalNumber = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The status record from the command's answer, or null when the answer is not one. */
export function readCloudStatus(answer: unknown): CloudStatus | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  if (typeof a.linked !== 'boolean' || typeof a.state !== 'string') return null;
  return {
    configured: a.configured === true,
    linked: a.linked,
    state: a.state,
    pending: optionalNumber(a.pending) ?? 0,
    parked: optionalNumber(a.parked) ?? 0,
    lastPushAt: optionalNumber(a.lastPushAt),
    lastError: typeof a.lastError === 'string' ? a.lastError : null,
    syncIntervalSecs: optionalNumber(a.syncIntervalSecs) ?? 0,
    nextManualAt: optionalNumber(a.nextManualAt),
  };
}

export interface CloudStatusPoll {
  /** The last answer, or null before the first one and after a failed ask. */
  status: CloudStatus | null;
  /** Asks again now. */
  refresh(): void;
}

/** Polls cloud_status while `enabled`: at once and every `intervalMs`. */
export function useCloudStatusPoll(intervalMs = CLOUD_STATUS_POLL_MS, enabled = true): CloudStatusPoll {
  const [status, setStatus] = useState<CloudStatus | null>(null);
  // Answers may overtake each other; only the newest ask may set the status.
  const latest = useRef(0);
  const mounted = useRef(true);

  const refresh = useCallback(() => {
    const ask = ++latest.current;
    nativeCommands.cloudStatus().then(
      (answer) => {
        if (mounted.current && ask === latest.current) setStatus(readCloudStatus(answer));
      },
      () => {
        if (mounted.current && ask === latest.current) setStatus(null);
      },
    );
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!enabled) {
      latest.current += 1;
      setStatus(null);
      return;
    }
    refresh();
    const timer = setInterval(refresh, intervalMs);
    return () => clearInterval(timer);
  }, [enabled, intervalMs, refresh]);

  return { status, refresh };
}

/** cloud_status at once and every intervalMs; null until the first answer and after a failed ask. */
export function useCloudStatus(intervalMs = CLOUD_STATUS_POLL_MS): CloudStatus | null {
  return useCloudStatusPoll(intervalMs).status;
}

/** False on a counter; otherwise whether cloud_status says linked (asked every 60 s). */
export function useCloudLinked(): boolean {
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const { status } = useCloudStatusPoll(CLOUD_LINK_CHECK_MS, !onCounter);
  return !onCounter && status?.linked === true;
}
