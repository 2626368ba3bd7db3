// The counter's search as a hook: a search 120 ms after the last keystroke (at once for a
// scanned code in the search box), and only the newest search's answer kept. Each keystroke outdates whatever is
// still running, so a slow answer for an older text never replaces a newer one.
import { useCallback, useEffect, useRef, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { isScannedCode } from './enter_decision';
import { SELLABLE_MIN_QUERY, searchSellable } from './search_sellable';
import type { SellableProduct } from './sellable_products';

/** Quiet time after the last keystroke before a search starts. */
export const SELL_SEARCH_DEBOUNCE_MS = 120;

export interface SellableAnswer {
  /** The trimmed text the answer is for. */
  text: string;
  results: SellableProduct[];
}

export interface SellableSearch {
  answer: SellableAnswer | null;
  /** The newest search's failure, shown as it is. */
  failure: unknown;
  /** Starts the search for a changed text (none below two characters). */
  type(value: string): void;
  /** Outdates a pending or running search; the answer shown stays. */
  drop(): void;
  /** Drops every search and the answer. */
  clear(): void;
  /** Shows an answer found elsewhere (Enter's own search). */
  show(answer: SellableAnswer): void;
}

/** `scans`: a text of six or more digits is a scanned code and is searched at once. */
export function useSellableSearch(limit: number, { scans = false }: { scans?: boolean } = {}): SellableSearch {
  const [answer, setAnswer] = useState<SellableAnswer | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const ticket = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const drop = useCallback(() => {
    ticket.current++;
    clearTimeout(timer.current);
  }, []);

  const run = useCallback(
    async (text: string) => {
      const mine = ++ticket.current;
      try {
        const results = await searchSellable(requireDomainContext(), text, limit);
        if (mine !== ticket.current) return;
        setAnswer({ text, results });
        setFailure(null);
      } catch (error) {
        if (mine === ticket.current) setFailure(error);
      }
    },
    [limit],
  );

  const type = useCallback(
    (value: string) => {
      drop();
      const text = value.trim();
      if (text.length < SELLABLE_MIN_QUERY) {
        setAnswer(null);
        setFailure(null);
      } else if (scans && isScannedCode(text)) {
        void run(text);
      } else {
        timer.current = setTimeout(() => void run(text), SELL_SEARCH_DEBOUNCE_MS);
      }
    },
    [drop, run, scans],
  );

  const clear = useCallback(() => {
    drop();
    setAnswer(null);
    setFailure(null);
  }, [drop]);

  const show = useCallback((next: SellableAnswer) => {
    setAnswer(next);
    setFailure(null);
  }, []);

  useEffect(() => drop, [drop]);

  return { answer, failure, type, drop, clear, show };
}
