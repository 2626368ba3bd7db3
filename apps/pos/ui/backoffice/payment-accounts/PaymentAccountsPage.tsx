// The payment accounts tab of the settings: every live account with "Edit", "Add account", and
// a button per account the shop added that switches it off or on. Read again whenever the data
// version changes, so a change made on another screen or PC shows here too.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { PageHeading } from '../../kit/forms/PageHeading';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { PaymentAccountDialog } from './PaymentAccountDialog';
import { PaymentAccountList } from './PaymentAccountList';
import { setPaymentAccountActive } from './payment_account_writes';
import type { PaymentAccount } from './payment_accounts';
import { usePaymentAccounts } from './use_payment_accounts';

type DialogState = { open: false } | { open: true; account?: PaymentAccount };

export function PaymentAccountsPage() {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const session = useAppStore((s) => s.session);
  const { accounts, loadError, reload } = usePaymentAccounts(ctx);
  const [dialog, setDialog] = useState<DialogState>({ open: false });
  // The accounts being switched, so each button waits for its own change.
  const [switching, setSwitching] = useState<ReadonlySet<string>>(new Set());

  if (session === null) return null;

  const switchActive = async (account: PaymentAccount) => {
    if (switching.has(account.id)) return;
    setSwitching((s) => new Set(s).add(account.id));
    try {
      const { ctx: signedCtx, user } = requireSignedIn();
      await setPaymentAccountActive(signedCtx, user, account.id, !account.isActive);
      reload();
      toast.success(t('common.saved'));
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      setSwitching((s) => {
        const next = new Set(s);
        next.delete(account.id);
        return next;
      });
    }
  };

  return (
    <div className="flex flex-col gap-5">
      <div className="flex items-start justify-between gap-4">
        <PageHeading title={t('settings.payments.title')} subtitle={t('settings.payments.subtitle')} />
        <Button onClick={() => setDialog({ open: true })}>{t('settings.payments.add')}</Button>
      </div>
      {loadError !== null ? (
        <FormError text={loadError} />
      ) : accounts === null ? (
        <LoadingLine />
      ) : (
        <>
          <PaymentAccountList accounts={accounts} onEdit={(account) => setDialog({ open: true, account })} />
          <div className="flex flex-wrap gap-2">
            {accounts
              .filter((account) => !account.isSystem)
              .map((account) => (
                <Button
                  key={account.id}
                  variant="secondary"
                  size="sm"
                  loading={switching.has(account.id)}
                  onClick={() => void switchActive(account)}
                >
                  {`${account.isActive ? t('settings.payments.deactivate') : t('settings.payments.activate')}: ${account.name}`}
                </Button>
              ))}
          </div>
        </>
      )}
      <PaymentAccountDialog
        open={dialog.open}
        account={dialog.open ? dialog.account : undefined}
        onOpenChange={(open) => !open && setDialog({ open: false })}
        onSaved={reload}
      />
    </div>
  );
}
