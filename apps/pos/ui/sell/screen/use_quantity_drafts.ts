// The text of each cart row's quantity field while it is not the line's quantity: a field
// cleared to type anew, or a text that is not a whole number. Such a line keeps its quantity,
// and the sale waits until every field holds its line's quantity again. A draft belongs to the
// quantity it was typed over: once the line's quantity changes (the buttons, the keys), the
// field shows the line again. `type` and `leave` stay the same functions for the screen's life,
// so that the rows that hold them are not drawn again for it.
import { useCallback, useMemo, useState } from 'react';

import type { CartLine } from './cart';
import { readQuantityInput } from './quantity_field';

interface Draft {
  text: string;
  over: number;
}

export interface QuantityDrafts {
  /** The text the line's field holds instead of its quantity; null when it shows the quantity. */
  draftOf(line: CartLine): string | null;
  /** Some field does not show its line's quantity. */
  refused: boolean;
  /** Takes a typed text; answers the quantity the line is to take, or null to keep its own. */
  type(line: CartLine, text: string, unitFactor: number | null): number | null;
  /** Leaving a cleared field shows the line's quantity again. */
  leave(line: CartLine): void;
}

/** What the field shows: the draft, else the line's quantity. */
export function quantityText(line: CartLine, draft: string | null): string {
  return draft ?? String(line.qty);
}

/** The field holds a text with something other than digits. */
export function quantityNotWhole(draft: string | null): boolean {
  return draft !== null && draft !== '';
}

const liveDraft = (drafts: ReadonlyMap<string, Draft>, line: CartLine): Draft | undefined => {
  const draft = drafts.get(line.key);
  return draft !== undefined && draft.over === line.qty ? draft : undefined;
};

export function useQuantityDrafts(lines: readonly CartLine[]): QuantityDrafts {
  const [drafts, setDrafts] = useState<ReadonlyMap<string, Draft>>(new Map());
  const put = useCallback((key: string, draft: Draft | null) => {
    setDrafts((was) => {
      const next = new Map(was);
      if (draft === null) next.delete(key);
      else next.set(key, draft);
      return next;
    });
  }, []);
  const type = useCallback(
    (line: CartLine, text: string, unitFactor: number | null) => {
      const reading = readQuantityInput(text, unitFactor);
      put(line.key, reading.kind === 'notWhole' || reading.kind === 'empty' ? { text, over: line.qty } : null);
      return reading.kind === 'qty' ? reading.qty : null;
    },
    [put],
  );
  const leave = useCallback(
    (line: CartLine) =>
      setDrafts((was) => {
        if (liveDraft(was, line)?.text !== '') return was;
        const next = new Map(was);
        next.delete(line.key);
        return next;
      }),
    [],
  );
  const refused = lines.some((line) => liveDraft(drafts, line) !== undefined);
  return useMemo(
    () => ({ draftOf: (line: CartLine) => liveDraft(drafts, line)?.text ?? null, refused, type, leave }),
    [drafts, refused, type, leave],
  );
}
