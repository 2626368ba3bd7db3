// The text of each cart row's quantity field while it is not the line's quantity: a field
// cleared to type anew, or a text that is not a whole number. Such a line keeps its quantity,
// and the sale waits until every field holds its line's quantity again. A draft belongs to the
// quantity it was typed over: once the line's quantity changes (the buttons, the keys), the
// field shows the line again.
import { useCallback, useState } from 'react';

import type { CartLine } from './cart';
import { readQuantityInput } from './quantity_field';

interface Draft {
  text: string;
  over: number;
}

export interface QuantityDrafts {
  /** What the line's field shows. */
  textOf(line: CartLine): string;
  /** The field holds a text with something other than digits. */
  notWhole(line: CartLine): boolean;
  /** Some field does not show its line's quantity. */
  refused: boolean;
  /** Takes a typed text; answers the quantity the line is to take, or null to keep its own. */
  type(line: CartLine, text: string, unitFactor: number | null): number | null;
  /** Leaving a cleared field shows the line's quantity again. */
  leave(line: CartLine): void;
}

export function useQuantityDrafts(lines: readonly CartLine[]): QuantityDrafts {
  const [drafts, setDrafts] = useState<ReadonlyMap<string, Draft>>(new Map());
  const live = (line: CartLine): Draft | undefined => {
    const draft = drafts.get(line.key);
    return draft !== undefined && draft.over === line.qty ? draft : undefined;
  };
  const put = useCallback((key: string, draft: Draft | null) => {
    setDrafts((was) => {
      const next = new Map(was);
      if (draft === null) next.delete(key);
      else next.set(key, draft);
      return next;
    });
  }, []);

  return {
    textOf: (line) => live(line)?.text ?? String(line.qty),
    notWhole: (line) => (live(line)?.text ?? '') !== '',
    refused: lines.some((line) => live(line) !== undefined),
    type: (line, text, unitFactor) => {
      const reading = readQuantityInput(text, unitFactor);
      put(line.key, reading.kind === 'notWhole' || reading.kind === 'empty' ? { text, over: line.qty } : null);
      return reading.kind === 'qty' ? reading.qty : null;
    },
    leave: (line) => {
      if (live(line)?.text === '') put(line.key, null);
    },
  };
}
