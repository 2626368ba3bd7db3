// The palette's searches over the other areas' reads: 120 ms after the last keystroke, the
// newest query only, a failed read keeping its previous results. Each area hands in its read
// once it exists; a read not handed in leaves its group empty.
import { useEffect, useMemo, useState } from 'react';

import type { PermissionHolder } from '../../../data';
import {
  emptyPaletteResults,
  PALETTE_DEBOUNCE_MS,
  PaletteSearch,
  type PaletteResults,
  type PaletteServices,
} from '../palette';

export function usePaletteSearch<P, C, S>(
  query: string,
  user: PermissionHolder,
  services: PaletteServices<P, C, S>,
): PaletteResults<P, C, S> {
  const [results, setResults] = useState<PaletteResults<P, C, S>>(emptyPaletteResults);
  const search = useMemo(() => new PaletteSearch(services, setResults), [services]);

  useEffect(() => {
    const timer = setTimeout(() => void search.search(query, user), PALETTE_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [search, query, user]);

  // A closed palette (an empty query after reset) forgets what it found.
  useEffect(() => () => search.reset(), [search]);
  return results;
}
