// The palette's searches as a hook: each query is searched 120 ms after the last keystroke (a
// short query clears the results at once), only the newest query's answers are shown, and
// closing the palette outdates whatever is still running.
import { useEffect, useState } from 'react';

import type { PermissionHolder } from '../../../data';
import {
  emptyPaletteResults,
  PALETTE_DEBOUNCE_MS,
  PaletteSearch,
  planPaletteSearch,
  type PaletteResults,
  type PaletteServices,
} from '../palette';

export function usePaletteSearch<P, C, S>(
  query: string,
  user: PermissionHolder,
  services: PaletteServices<P, C, S>,
): PaletteResults<P, C, S> {
  const [results, setResults] = useState<PaletteResults<P, C, S>>(emptyPaletteResults);
  const [search] = useState(() => new PaletteSearch(services, setResults));

  useEffect(() => () => search.reset(), [search]);

  useEffect(() => {
    const delay = planPaletteSearch(query, user) === null ? 0 : PALETTE_DEBOUNCE_MS;
    const timer = setTimeout(() => void search.search(query, user), delay);
    return () => clearTimeout(timer);
  }, [query, user, search]);

  return results;
}
