// The page's clock: the local clock plus, on a counter, its offset to the main PC, so that
// every PC of a store stamps its rows with the main PC's time. It is the clock of every
// DomainContext.

let offsetMs = 0;

/** Keeps the offset truncated toward zero; anything that is not a finite number counts as 0. */
export function setClockOffset(value: number): void {
  offsetMs = Number.isFinite(value) ? Math.trunc(value) : 0;
  if (Object.is(offsetMs, -0)) offsetMs = 0;
}

export function clockOffset(): number {
  return offsetMs;
}

/** Epoch milliseconds on the store's clock. */
export function clockNow(): number {
  return Date.now() + offsetMs;
}
