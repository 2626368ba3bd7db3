// A new quote of the selling screen's cart keeps the line objects of the quote shown before
// wherever a line came out the same at the same place, so that the rows of the lines a change
// did not touch see the same line and are not drawn again.
import type { BatchAllocation, Quote, QuoteLine } from '../quote';

function sameAllocation(a: BatchAllocation, b: BatchAllocation): boolean {
  const keys = Object.keys(a) as (keyof BatchAllocation)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

export function sameQuoteLine(a: QuoteLine, b: QuoteLine): boolean {
  const keys = Object.keys(a) as (keyof QuoteLine)[];
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => {
    if (key !== 'allocations') return a[key] === b[key];
    return a.allocations.length === b.allocations.length && a.allocations.every((x, i) => sameAllocation(x, b.allocations[i]));
  });
}

/** `next`, each of its lines replaced by the shown quote's line at the same place when the two are the same. */
export function keepUnchangedLines(shown: Quote | null, next: Quote): Quote {
  if (shown === null) return next;
  const lines = next.lines.map((line, i) => {
    const before = shown.lines[i];
    return before !== undefined && sameQuoteLine(before, line) ? before : line;
  });
  return { ...next, lines };
}
