// The payments step of the first-run wizard: the store's accounts, inactive ones included, with
// "Add account" and "Edit"; "Continue" records that the store has reached the preferences step
// and hands over to the wizard, which decides where that is.
import { useState } from 'react';

import { errorMessage } from '../../data';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { SetupStepPage } from '../../kit/forms/SetupStepPage';
import { useStepAction } from '../../kit/forms/use_step_action';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Spinner } from '../../kit/ui/Spinner';
import { saveSetupStep } from '../../setup/lazy';
import { PaymentAccountDialog } from './PaymentAccountDialog';
import { PaymentAccountList } from './PaymentAccountList';
import type { PaymentAccount } from './payment_accounts';
import { usePaymentAccounts } from './use_payment_accounts';

export interface PaymentsSetupStepProps {
  onComplete(): void;
  /** Without it the step shows no "Back". */
  onBack?(): void;
}

type DialogState = { open: false } | { open: true; account?: PaymentAccount };

export function PaymentsSetupStep({ onComplete, onBack }: PaymentsSetupStepProps) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const { accounts, loadError, reload } = usePaymentAccounts(ctx);
  const [dialog, setDialog] = useState<DialogState>({ open: false });
  const action = useStepAction();

  const next = () =>
    action.run(async () => {
      const { ctx: signedCtx } = requireSignedIn();
      await saveSetupStep(signedCtx, 'preferences');
      onComplete();
    });

  return (
    <SetupStepPage
      title={t('setup.payments.title')}
      subtitle={t('setup.payments.subtitle')}
      error={action.failure !== null ? errorMessage(action.failure, t) : loadError}
      buttons={
        <>
          {onBack !== undefined ? (
            <Button variant="secondary" disabled={action.busy} onClick={onBack}>
              {t('common.back')}
            </Button>
          ) : null}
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
      {accounts !== null ? (
        <PaymentAccountList accounts={accounts} onEdit={(account) => setDialog({ open: true, account })} />
      ) : loadError === null ? (
        <Spinner className="text-muted" />
      ) : null}
      <PaymentAccountDialog
        open={dialog.open}
        account={dialog.open ? dialog.account : undefined}
        onOpenChange={(open) => !open && setDialog({ open: false })}
        onSaved={reload}
      />
    </SetupStepPage>
  );
}
