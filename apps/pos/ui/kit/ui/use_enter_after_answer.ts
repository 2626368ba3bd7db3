// Enter in a search box whose newest text is not answered yet: the rows on show answer an older
// text, so picking from them would pick what the cashier did not ask for (a fast typist presses
// Enter before the search comes back). The press is kept and acted on once the newest text is
// answered; typing again forgets it.
import { useEffect, useMemo, useRef, useState } from 'react';

export interface EnterAfterAnswer {
  /** Enter came while the newest text is unanswered. */
  wait(): void;
  /** The text changed: the press was for another text. */
  forget(): void;
}

/** `onAnswered` runs once `answered` is true after wait(), with the answer's rows in its closure. */
export function useEnterAfterAnswer(answered: boolean, onAnswered: () => void): EnterAfterAnswer {
  const [waiting, setWaiting] = useState(false);
  const act = useRef(onAnswered);
  act.current = onAnswered;
  useEffect(() => {
    if (!waiting || !answered) return;
    setWaiting(false);
    act.current();
  }, [waiting, answered]);
  return useMemo(() => ({ wait: () => setWaiting(true), forget: () => setWaiting(false) }), []);
}
