// Every live account of the store, inactive ones included, for the screens that manage them:
// read again whenever the data version changes or the screen asks (after a save).
import type { DomainContext } from '../../data';
import { useLiveRead } from '../../kit/store/use_live_read';
import { listPaymentAccounts, type PaymentAccount } from './payment_accounts';

export interface PaymentAccountsState {
  accounts: PaymentAccount[] | null;
  loadError: string | null;
  reload(): void;
}

const readEveryAccount = (ctx: DomainContext) => listPaymentAccounts(ctx, { includeInactive: true });

export function usePaymentAccounts(ctx: DomainContext | null): PaymentAccountsState {
  const { value, loadError, reload } = useLiveRead(ctx, readEveryAccount);
  return { accounts: value, loadError, reload };
}
