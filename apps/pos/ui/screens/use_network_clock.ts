// Keeps the clock guard's network anchor fresh (at once, every ten minutes and on focus, never
// twice within a minute) and hands the guard's verdict to the banner every three seconds.
import { useEffect, useState } from 'react';

import { nativeCommands } from '../data';
import {
  checkClock,
  CLOCK_RECHECK_MS,
  NETWORK_TIME_INTERVAL_MS,
  NETWORK_TIME_MIN_GAP_MS,
  setNetworkTimeAnchor,
  steadyNow,
  type ClockCheck,
} from '../kit/clock/clock_guard';

export function useNetworkClock(enabled: boolean, networkTime = nativeCommands.networkTime): ClockCheck {
  const [check, setCheck] = useState<ClockCheck>(() => checkClock());

  useEffect(() => {
    if (!enabled) return;
    let stopped = false;
    let lastAsk: number | null = null;
    const evaluate = () => {
      if (!stopped) setCheck(checkClock());
    };
    const ask = () => {
      const steady = steadyNow();
      if (lastAsk !== null && steady - lastAsk < NETWORK_TIME_MIN_GAP_MS) return;
      lastAsk = steady;
      networkTime().then(
        (answer) => {
          if (stopped || answer === null || !Number.isFinite(answer?.realMs)) return;
          setNetworkTimeAnchor(answer.realMs);
          evaluate();
        },
        () => {
          // No answer: the guard keeps its last anchor.
        },
      );
    };
    ask();
    evaluate();
    const askTimer = setInterval(ask, NETWORK_TIME_INTERVAL_MS);
    const checkTimer = setInterval(evaluate, CLOCK_RECHECK_MS);
    window.addEventListener('focus', ask);
    return () => {
      stopped = true;
      clearInterval(askTimer);
      clearInterval(checkTimer);
      window.removeEventListener('focus', ask);
    };
  }, [enabled, networkTime]);

  return check;
}
