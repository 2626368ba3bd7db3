// The cloud backup status as the page polls it: cloud_status at once and then on a timer. The
// shell's cloud pill asks every 15 s, the cloud page every 5 s; the checks that only need to
// know whether the PC is linked ask every minute, and the transfers gate asks once.
import { useCallback, useEffect, useRef, useState } from 'react';

import { nativeCommands, type CloudStatus, type RestoreReport } from '../../data';
import { useAppStore, type LanMode } from './app_store';

export type { CloudStatus, RestoreReport };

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
    syncIntervalSecs: optionalNumber(a.syncIntervalSecs),
    nextManualAt: optionalNumber(a.nextManualAt),
  };
}

export interface CloudStatusPoll {
  /** The last answer, or null before the first one and after a failed ask. */
  status: CloudStatus | null;
  /** Asks again now. */
  refresh(): void;
}

/**
 * Polls cloud_status at once and every `intervalMs` until the screen goes away. `enabled` false
 * asks nothing and answers null (a counter's link check, which needs no answer).
 */
export function useCloudStatus(intervalMs = CLOUD_STATUS_POLL_MS, enabled = true): CloudStatusPoll {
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

/** False on a counter; otherwise whether cloud_status says linked (asked every 60 s). */
export function useCloudLinked(): boolean {
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const { status } = useCloudStatus(CLOUD_LINK_CHECK_MS, !onCounter);
  return !onCounter && status?.linked === true;
}

/** Whether a cloud-only screen may open: "counter" never asks; a failed ask counts as not linked. */
export type CloudReadiness = 'counter' | 'checking' | 'ready' | 'needsCloud';

/** Asks cloud_status once per LAN mode; an answer after the screen went away is dropped. */
export function useCloudReadiness(): CloudReadiness {
  const lanMode = useAppStore((s) => s.lanMode);
  // The answer is kept with the mode it was asked for, so a change of mode reads "checking" at once.
  const [answer, setAnswer] = useState<{ mode: LanMode; linked: boolean } | null>(null);

  useEffect(() => {
    if (lanMode === 'counter') return;
    let live = true;
    nativeCommands.cloudStatus().then(
      (reply) => {
        if (live) setAnswer({ mode: lanMode, linked: readCloudStatus(reply)?.linked === true });
      },
      () => {
        if (live) setAnswer({ mode: lanMode, linked: false });
      },
    );
    return () => {
      live = false;
    };
  }, [lanMode]);

  if (lanMode === 'counter') return 'counter';
  if (answer === null || answer.mode !== lanMode) return 'checking';
  return answer.linked ? 'ready' : 'needsCloud';
}
