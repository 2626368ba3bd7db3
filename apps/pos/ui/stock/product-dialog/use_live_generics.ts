// The store's live salts, for the salts section's select; read again when asked.
import { useCallback, useEffect, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { listGenerics, type Generic } from '../products/reference_lists';

export function useLiveGenerics(): { generics: Generic[]; failure: unknown; reload(): void } {
  const [generics, setGenerics] = useState<Generic[]>([]);
  const [failure, setFailure] = useState<unknown>(null);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let live = true;
    listGenerics(requireDomainContext()).then(
      (rows) => live && setGenerics(rows),
      (error: unknown) => live && setFailure(error),
    );
    return () => {
      live = false;
    };
  }, [round]);
  return { generics, failure, reload: useCallback(() => setRound((n) => n + 1), []) };
}
