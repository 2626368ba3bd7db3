// Every live account of the store, inactive ones included, for the screens that manage them:
// read again whenever the data version changes or the screen asks (after a save).
import { useCallback, useEffect, useState } from 'react';

import { errorMessage, type DomainContext } from '../../data';
import { useDataVersion } from '../../kit/store/hooks';
import { useLookup } from '../../kit/translate/use_lookup';
import { listPaymentAccounts, type PaymentAccount } from './payment_accounts';

export interface PaymentAccountsState {
  accounts: PaymentAccount[] | null;
  loadError: string | null;
  reload(): void;
}

export function usePaymentAccounts(ctx: DomainContext | null): PaymentAccountsState {
  const t = useLookup();
  const dataVersion = useDataVersion();
  const [asked, setAsked] = useState(0);
  const [accounts, setAccounts] = useState<PaymentAccount[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    listPaymentAccounts(ctx, { includeInactive: true }).then(
      (list) => {
        if (gone) return;
        setAccounts(list);
        setLoadError(null);
      },
      (error: unknown) => !gone && setLoadError(errorMessage(error, t)),
    );
    return () => {
      gone = true;
    };
  }, [ctx, dataVersion, asked, t]);

  const reload = useCallback(() => setAsked((n) => n + 1), []);
  return { accounts, loadError, reload };
}
