// The account choice of a payment form (a customer paying, the store paying a supplier or
// getting money back): the store's active accounts read once when the form opens, the first
// one chosen; a read failure gives its text.
import { useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { activePaymentAccounts, type PaymentAccount } from './payment_accounts';

export interface AccountChoice {
  /** null until read. */
  accounts: PaymentAccount[] | null;
  accountId: string;
  setAccountId(id: string): void;
  /** The chosen account, once read. */
  account: PaymentAccount | undefined;
  loadError: string | null;
}

export function useAccountChoice(): AccountChoice {
  const t = useLookup();
  const [accounts, setAccounts] = useState<PaymentAccount[] | null>(null);
  const [accountId, setAccountId] = useState('');
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    activePaymentAccounts(requireDomainContext()).then(
      (list) => {
        if (gone) return;
        setAccounts(list);
        setAccountId((current) => current || (list[0]?.id ?? ''));
      },
      (error: unknown) => !gone && setLoadError(errorMessage(error, t)),
    );
    return () => {
      gone = true;
    };
  }, [t]);

  return { accounts, accountId, setAccountId, account: accounts?.find((a) => a.id === accountId), loadError };
}
