// "/setup/payments": the store's payment accounts, inactive ones included, with "Add account"
// and "Edit" through the back office's account dialog; the list is read again after a save.
import { useCallback, useEffect, useState } from 'react';

import { listPaymentAccounts, PaymentAccountDialog, type PaymentAccount } from '../../backoffice';
import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useAppStore } from '../../kit/store/app_store';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { Spinner } from '../../kit/ui/Spinner';
import { saveSetupStep } from '../../setup/lazy';
import { paymentAccountLine } from './payment_account_line';
import { SetupStepPage } from './SetupStepPage';
import { useSetupNavigate } from './use_setup_navigate';
import { useStepAction } from './use_step_action';

type DialogState = { open: false } | { open: true; account?: PaymentAccount };

export function PaymentsStep() {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const ctx = useAppStore((s) => s.ctx);
  const [accounts, setAccounts] = useState<PaymentAccount[] | null>(null);
  const [loadFailure, setLoadFailure] = useState<unknown>(null);
  const [reads, setReads] = useState(0);
  const [dialog, setDialog] = useState<DialogState>({ open: false });
  const action = useStepAction();

  useEffect(() => {
    if (ctx === null) return;
    let stale = false;
    listPaymentAccounts(ctx, { includeInactive: true }).then(
      (list) => {
        if (stale) return;
        setAccounts(list);
        setLoadFailure(null);
      },
      (failure: unknown) => {
        if (!stale) setLoadFailure(failure);
      },
    );
    return () => {
      stale = true;
    };
  }, [ctx, reads]);

  const reload = useCallback(() => setReads((n) => n + 1), []);

  const next = () =>
    action.run(async () => {
      const { ctx } = requireSignedIn();
      await saveSetupStep(ctx, 'preferences');
      navigate('/setup/preferences');
    });

  const failure = action.failure ?? loadFailure;
  return (
    <SetupStepPage
      title={t('setup.payments.title')}
      subtitle={t('setup.payments.subtitle')}
      error={failure !== null ? errorMessage(failure, t) : null}
      buttons={
        <>
          <Button variant="secondary" disabled={action.busy} onClick={() => navigate('/setup/printer')}>
            {t('common.back')}
          </Button>
          <Button loading={action.busy} onClick={() => void next()}>
            {t('common.continue')}
          </Button>
        </>
      }
    >
      <div>
        <Button variant="secondary" onClick={() => setDialog({ open: true })}>
          {t('setup.payments.add')}
        </Button>
      </div>
      {accounts === null ? (
        loadFailure === null ? <Spinner className="text-muted" /> : null
      ) : (
        <ul className="flex flex-col divide-y divide-line rounded-xl border border-line bg-surface" aria-label={t('setup.payments.title')}>
          {accounts.map((account) => (
            <PaymentAccountRow key={account.id} account={account} onEdit={() => setDialog({ open: true, account })} />
          ))}
        </ul>
      )}
      <PaymentAccountDialog
        open={dialog.open}
        account={dialog.open ? dialog.account : undefined}
        onOpenChange={(open) => {
          if (!open) setDialog({ open: false });
        }}
        onSaved={reload}
      />
    </SetupStepPage>
  );
}

function PaymentAccountRow({ account, onEdit }: { account: PaymentAccount; onEdit(): void }) {
  const t = useLookup();
  const line = paymentAccountLine(account, t(`paymentAccount.types.${account.type}`, { defaultValue: account.type }));
  return (
    <li className="flex items-center gap-3 px-4 py-3">
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="font-medium">{account.name}</span>
        {line !== '' ? <span className="truncate text-xs text-muted">{line}</span> : null}
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        {account.isSystem ? <Badge>{t('setup.payments.builtIn')}</Badge> : null}
        {!account.isActive ? <Badge variant="warn">{t('setup.payments.inactive')}</Badge> : null}
        {account.requireReference ? <Badge>{t('paymentAccount.needsRef')}</Badge> : null}
        {account.showOnReceipt ? <Badge>{t('paymentAccount.onReceipt')}</Badge> : null}
      </div>
      {account.isSystem ? null : (
        <Button variant="ghost" size="sm" onClick={onEdit}>
          {t('common.edit')}
        </Button>
      )}
    </li>
  );
}
