// The medicine search of the transfer dialogs: the selling screen's product search, run 250 ms
// after the last keystroke once at least two characters are typed; only the newest answer shows.
import { useEffect, useRef, useState } from 'react';

import { searchSellable, type SellableProduct } from '../sell';
import { useAppStore } from '../kit/store/app_store';

export const MEDICINE_SEARCH_DELAY_MS = 250;

/** Null while nothing is searched (too short, or not answered yet). */
export function useMedicineSearch(text: string): SellableProduct[] | null {
  const ctx = useAppStore((s) => s.ctx);
  const [results, setResults] = useState<SellableProduct[] | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    const query = text.trim();
    const ask = ++latest.current;
    if (query.length < 2 || ctx === null) {
      setResults(null);
      return;
    }
    const timer = setTimeout(() => {
      searchSellable(ctx, query).then(
        (found) => {
          if (ask === latest.current) setResults(found);
        },
        () => {
          if (ask === latest.current) setResults([]);
        },
      );
    }, MEDICINE_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text, ctx]);

  return results;
}
