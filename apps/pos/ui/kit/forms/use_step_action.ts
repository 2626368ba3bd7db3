// One action of a step at a time: a second click while it runs does nothing, the button shows
// it is busy, and a failure is kept for the step to show. A step that fails stays where it is.
import { useCallback, useRef, useState } from 'react';

export interface StepAction {
  busy: boolean;
  failure: unknown;
  setFailure(failure: unknown): void;
  /** Runs `action` unless one is running; true when it finished without failing. */
  run(action: () => Promise<void>): Promise<boolean>;
}

export function useStepAction(): StepAction {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  const running = useRef(false);
  const run = useCallback(async (action: () => Promise<void>) => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    setFailure(null);
    try {
      await action();
      return true;
    } catch (error) {
      setFailure(error);
      return false;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, failure, setFailure, run };
}
