// The store products a bulk row's typed text may mean: the first six active matches, typo
// retry included, 150 ms after the last keystroke; later answers of older texts are dropped.
import { useEffect, useRef, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { listInventory, type InventoryRow } from '../../stock';

const MATCH_DELAY_MS = 150;
const MATCH_LIMIT = 6;
const MIN_CHARACTERS = 2;

export function useProductMatches(text: string, enabled: boolean): InventoryRow[] {
  const asked = useRef(0);
  const [matches, setMatches] = useState<InventoryRow[]>([]);
  useEffect(() => {
    const query = text.trim();
    const ask = ++asked.current;
    if (!enabled || query.length < MIN_CHARACTERS) {
      setMatches([]);
      return;
    }
    const timer = setTimeout(() => {
      listInventory(requireDomainContext(), { search: query, limit: MATCH_LIMIT }).then(
        (rows) => ask === asked.current && setMatches(rows),
        // No chips on a failed look-up: the row is then saved as typed.
        () => ask === asked.current && setMatches([]),
      );
    }, MATCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text, enabled]);
  return matches;
}
