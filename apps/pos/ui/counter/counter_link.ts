// The counter's view of its link to the main PC: the shell polls lan_status into the application
// store, where the link banner and pill read it, and "Try now" wakes the link at once.
import { useCallback, useEffect } from 'react';

import { nativeCommands } from '../data';
import { appStore } from '../kit/store/app_store';
import type { CounterStatus } from '../kit/store/counter_status';

export const COUNTER_POLL_MS = 1_500;
/** Time the link gets to try again before its status is read. */
export const RECONNECT_SETTLE_MS = 400;

function isCounterStatus(answer: unknown): answer is CounterStatus {
  return typeof answer === 'object' && answer !== null && (answer as { mode?: unknown }).mode === 'counter';
}

/**
 * Reads lan_status and stores the counter record. Answers of another mode are not a counter's
 * link record and leave the store as it is; the next boot deals with a counter that lost its pairing.
 */
async function readCounterStatus(): Promise<CounterStatus | null> {
  const answer = await nativeCommands.lanStatus();
  return isCounterStatus(answer) ? answer : null;
}

/** On a counter: lan_status at once and every 1,500 ms into the AppStore. */
export function usePollCounterLink(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    let stopped = false;
    const poll = () => {
      readCounterStatus().then(
        (status) => {
          if (!stopped && status !== null) appStore.getState().setCounter(status);
        },
        () => {
          // The next poll asks again; the banner keeps showing the last known state.
        },
      );
    };
    poll();
    const timer = setInterval(poll, COUNTER_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [enabled]);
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
