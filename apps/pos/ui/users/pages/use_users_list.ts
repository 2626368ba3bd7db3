// The users page's data: every live account, inactive ones included, and the live-sales
// viewers, read together and again whenever the data version changes or the page asks.
import { useCallback, useEffect, useState } from 'react';

import { errorMessage, type DomainContext } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { useDataVersion } from '../../kit/store/hooks';
import { listLiveSalesViewers } from '../live_sales_viewers';
import { listUsers, type UserListEntry } from '../../auth';

export interface UsersList {
  users: UserListEntry[];
  viewers: string[];
}

export function useUsersList(ctx: DomainContext | null): { list: UsersList | null; loadError: string | null; reload(): void } {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [list, setList] = useState<UsersList | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    Promise.all([listUsers(ctx, { includeInactive: true }), listLiveSalesViewers(ctx)]).then(
      ([users, viewers]) => {
        if (gone) return;
        setList({ users, viewers });
        setLoadError(null);
      },
      (error: unknown) => !gone && setLoadError(errorMessage(error, t)),
    );
    return () => {
      gone = true;
    };
  }, [ctx, dataVersion, asked, t]);

  const reload = useCallback(() => setAsked((n) => n + 1), []);
  return { list, loadError, reload };
}
