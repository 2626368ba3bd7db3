// The counter's view of its link to the main PC: the shell polls lan_status into the application
// store, where the link banner and pill read it, and keeps the page clock on the main PC's time;
// "Try now" wakes the link at once.
import { useCallback, useEffect } from 'react';

import { nativeCommands } from '../data';
import { setClockOffset } from '../kit/clock/clock_now';
import { appStore, useAppStore } from '../kit/store/app_store';
import type { CounterStatus } from '../kit/store/counter_status';
import { watchStoreSettings } from './store_settings_refresh';

export const COUNTER_POLL_MS = 1_500;
/** Time the link gets to try again before its status is read. */
export const RECONNECT_SETTLE_MS = 400;

/** A lan_status answer of a paired counter (the other modes answer other records). */
function isCounterStatus(answer: unknown): answer is CounterStatus {
  return typeof answer === 'object' && answer !== null && (answer as { mode?: unknown }).mode === 'counter';
}

/**
 * Reads lan_status: the counter record, or null for an answer of another mode, which is not a
 * counter's link record and leaves the store as it is; the next boot deals with a counter that
 * lost its pairing.
 */
async function readCounterStatus(): Promise<CounterStatus | null> {
  const answer = await nativeCommands.lanStatus();
  return isCounterStatus(answer) ? answer : null;
}

/**
 * Asks lan_status at once and every COUNTER_POLL_MS until stopped, handing each counter record to
 * `onStatus`; other modes and failures are skipped, and the next tick asks again. Calls do not
 * wait for each other: a slow answer may land after a newer one. Returns the function that stops.
 */
export function pollCounterStatus(onStatus: (status: CounterStatus) => void): () => void {
  let stopped = false;
  const poll = () => {
    readCounterStatus().then(
      (status) => {
        if (!stopped && status !== null) onStatus(status);
      },
      () => {
        // The next tick asks again; what was shown stays.
      },
    );
  };
  poll();
  const timer = setInterval(poll, COUNTER_POLL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}

/** The shell's poll: the link record and the clock offset into the AppStore. */
function startCounterPoll(): () => void {
  return pollCounterStatus((status) => {
    // The offset first: whatever redraws on the new status already stamps with the main PC's time.
    setClockOffset(status.clockOffsetMs ?? 0);
    appStore.getState().setCounter(status);
  });
}

/**
 * Run once by the signed-in shell. While this PC is a counter it keeps the link record and the
 * clock offset fresh in the AppStore, and reads the store settings again whenever the counter
 * comes back into use (reconnected, signed in, unlocked).
 */
export function usePollCounterLink(): void {
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  useEffect(() => (onCounter ? startCounterPoll() : undefined), [onCounter]);
  useEffect(() => watchStoreSettings(), []);
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, RECONNECT_SETTLE_MS));

/** lan_reconnect, 400 ms, lan_status, stored; failures ignored. */
export function useCounterReconnect(): () => Promise<void> {
  return useCallback(async () => {
    try {
      await nativeCommands.lanReconnect();
    } catch {
      // Reading the status below still shows where the link stands.
    }
    await settle();
    try {
      const status = await readCounterStatus();
      if (status !== null) appStore.getState().setCounter(status);
    } catch {
      // The poll picks the status up on its next round.
    }
  }, []);
}
