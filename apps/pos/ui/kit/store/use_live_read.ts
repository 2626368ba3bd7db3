// A read that follows the store, for the screens that list what they manage: it runs again
// whenever the data version changes or the screen asks (after a save, say). An answer that
// comes after the screen has moved on is dropped; a failure keeps the last value and gives
// its text.
import { useCallback, useEffect, useState } from 'react';

import { errorMessage, type DomainContext } from '../../data';
import { useLookup } from '../translate/use_lookup';
import { useDataVersion } from './hooks';

export interface LiveRead<T> {
  value: T | null;
  loadError: string | null;
  reload(): void;
}

/** `read` must keep its identity between renders (a module-level function, say). */
export function useLiveRead<T>(ctx: DomainContext | null, read: (ctx: DomainContext) => Promise<T>): LiveRead<T> {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [value, setValue] = useState<T | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    read(ctx).then(
      (next) => {
        if (gone) return;
        setValue(next);
        setLoadError(null);
      },
      (error: unknown) => !gone && setLoadError(errorMessage(error, t)),
    );
    return () => {
      gone = true;
    };
  }, [ctx, read, dataVersion, asked, t]);

  const reload = useCallback(() => setAsked((n) => n + 1), []);
  return { value, loadError, reload };
}
