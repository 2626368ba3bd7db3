// The counter's search as a hook: a search 120 ms after the last keystroke (at once for a
// scanned code in the search box), and only the newest search's answer kept. Each keystroke outdates whatever is
// still running, so a slow answer for an older text never replaces a newer one.
// A scanner types a code a few milliseconds a key, and every digit from the sixth on is a
// scanned code: started each at once, their searches would queue up in the program ahead of
// the Enter that follows. So a scanned code waits while a search is still running, and only the
// newest code waiting starts when it ends; Enter (or any drop) forgets the waiting one. A
// scanned code's own search reads the barcode first and searches by text only if no later key
// came meanwhile. Its barcode read is kept while the text stays: the Enter that ends the code
// takes that answer instead of reading the same barcode again behind whatever still runs.
import { useCallback, useEffect, useRef, useState } from 'react';

import { readAhead } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { findByBarcode, type BarcodeFound } from './barcode_reads';
import { isScannedCode } from './enter_decision';
import { searchScannedCode } from './scanned_code_search';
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
  /**
   * The barcode read a scanned code's search sent for `text` (trimmed), the box's latest text;
   * null when none was sent for it.
   */
  scannedBarcode(text: string): (() => Promise<SellableProduct | null>) | null;
}

/**
 * `scans`: a text of six or more digits is a scanned code and is searched at once; `onBarcodeFound`
 * is told each such code's product and unit as soon as its barcode is found.
 */
export function useSellableSearch(
  limit: number,
  { scans = false, onBarcodeFound }: { scans?: boolean; onBarcodeFound?: BarcodeFound } = {},
): SellableSearch {
  const [answer, setAnswer] = useState<SellableAnswer | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const ticket = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const running = useRef(0);
  const waiting = useRef<string | null>(null);
  const barcode = useRef<{ text: string; read: () => Promise<SellableProduct | null> } | null>(null);
  const found = useRef(onBarcodeFound);
  found.current = onBarcodeFound;

  const drop = useCallback(() => {
    ticket.current++;
    clearTimeout(timer.current);
    waiting.current = null;
  }, []);

  const run = useCallback(
    async (text: string, scanned = false): Promise<void> => {
      const mine = ++ticket.current;
      running.current++;
      try {
        const ctx = requireDomainContext();
        let results: SellableProduct[] | null;
        if (scanned) {
          const read = readAhead(findByBarcode(ctx, text, (productId, unitId) => found.current?.(productId, unitId)));
          barcode.current = { text, read };
          results = await searchScannedCode(ctx, text, limit, () => mine === ticket.current, read);
        } else {
          results = await searchSellable(ctx, text, limit);
        }
        if (results === null || mine !== ticket.current) return;
        setAnswer({ text, results });
        setFailure(null);
      } catch (error) {
        if (mine === ticket.current) setFailure(error);
      } finally {
        running.current--;
        const next = waiting.current;
        if (next !== null && running.current === 0) {
          waiting.current = null;
          void run(next, true);
        }
      }
    },
    [limit],
  );

  const type = useCallback(
    (value: string) => {
      drop();
      barcode.current = null;
      const text = value.trim();
      if (text.length < SELLABLE_MIN_QUERY) {
        setAnswer(null);
        setFailure(null);
      } else if (scans && isScannedCode(text)) {
        if (running.current > 0) waiting.current = text;
        else void run(text, true);
      } else {
        timer.current = setTimeout(() => void run(text), SELL_SEARCH_DEBOUNCE_MS);
      }
    },
    [drop, run, scans],
  );

  const clear = useCallback(() => {
    drop();
    barcode.current = null;
    setAnswer(null);
    setFailure(null);
  }, [drop]);

  const show = useCallback((next: SellableAnswer) => {
    setAnswer(next);
    setFailure(null);
  }, []);

  const scannedBarcode = useCallback((text: string) => (barcode.current?.text === text ? barcode.current.read : null), []);

  useEffect(() => drop, [drop]);

  return { answer, failure, type, drop, clear, show, scannedBarcode };
}
