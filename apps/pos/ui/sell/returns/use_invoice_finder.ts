// The invoice field of the return dialog as a hook: the typed text, the sales suggested for it
// 150 ms after the last key (only the newest search's answer kept), and the highlighted one.
// Nothing is suggested while the text is the number of the sale already loaded.
import { useCallback, useEffect, useRef, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { listSales, type SaleListRow } from '../sale_list';

export const INVOICE_SUGGEST_DELAY_MS = 150;
export const INVOICE_SUGGEST_LIMIT = 8;

export interface InvoiceFinder {
  text: string;
  suggestions: SaleListRow[];
  /** The highlighted suggestion, -1 for none. */
  active: number;
  /** True while suggestions are shown: Escape then closes them, not the dialog. */
  listed: boolean;
  type(value: string): void;
  move(step: 1 | -1): void;
  /** Empties the field and drops every search. */
  clear(): void;
  /** Hides the suggestions; the text stays. */
  close(): void;
}

export function useInvoiceFinder(loadedInvoiceNo: string | null): InvoiceFinder {
  const [text, setText] = useState('');
  const [suggestions, setSuggestions] = useState<SaleListRow[]>([]);
  const [active, setActive] = useState(-1);
  const ticket = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const drop = useCallback(() => {
    ticket.current++;
    clearTimeout(timer.current);
    setSuggestions([]);
    setActive(-1);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);

  const type = useCallback(
    (value: string) => {
      setText(value);
      drop();
      const query = value.trim();
      if (query === '' || query.toUpperCase() === loadedInvoiceNo?.toUpperCase()) return;
      const mine = ticket.current;
      timer.current = setTimeout(() => {
        listSales(requireDomainContext(), { query, limit: INVOICE_SUGGEST_LIMIT }).then(
          (rows) => {
            if (mine === ticket.current) setSuggestions(rows);
          },
          // A failed suggestion is no failure of the dialog: Enter and Find still load.
          () => {},
        );
      }, INVOICE_SUGGEST_DELAY_MS);
    },
    [drop, loadedInvoiceNo],
  );

  const move = useCallback(
    (step: 1 | -1) => setActive((at) => Math.min(Math.max(at + step, 0), suggestions.length - 1)),
    [suggestions.length],
  );

  const clear = useCallback(() => {
    setText('');
    drop();
  }, [drop]);

  return { text, suggestions, active, listed: suggestions.length > 0, type, move, clear, close: drop };
}
