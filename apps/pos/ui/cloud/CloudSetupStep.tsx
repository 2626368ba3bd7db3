// The wizard's last step: whether cloud backup is on (asked every minute), the block that turns
// it on, and the end of the wizard. Finishing marks the store as set up whether or not the
// cloud is on; "Skip for now" and "Finish setup" differ only in how they look.
import { CircleCheck } from 'lucide-react';

import { errorMessage } from '../data';
import { SetupStepPage } from '../kit/forms/SetupStepPage';
import { useStepAction } from '../kit/forms/use_step_action';
import { appStore } from '../kit/store/app_store';
import { CLOUD_LINK_CHECK_MS, useCloudStatus } from '../kit/store/cloud_status';
import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';
import { completeSetup } from '../setup/lazy';
import { CloudIntro } from './CloudIntro';

export interface CloudSetupStepProps {
  onComplete(): void;
  onBack(): void;
}

export function CloudSetupStep({ onComplete, onBack }: CloudSetupStepProps) {
  const t = useLookup();
  const { status, refresh } = useCloudStatus(CLOUD_LINK_CHECK_MS);
  const action = useStepAction();
  const linked = status?.linked === true;

  const finish = () => {
    const { ctx, session } = appStore.getState();
    // The wizard's layout sends a page without a session back to the start; nothing to do here.
    if (ctx === null || session === null) return;
    void action.run(async () => {
      await completeSetup(ctx, session);
      onComplete();
    });
  };

  return (
    <SetupStepPage
      title={t('setup.cloud.title')}
      subtitle={t('setup.cloud.subtitle')}
      error={action.failure !== null ? errorMessage(action.failure, t) : null}
      buttons={
        <>
          <Button variant="secondary" disabled={action.busy} onClick={onBack}>
            {t('common.back')}
          </Button>
          <Button variant={linked ? 'primary' : 'secondary'} loading={action.busy} onClick={finish}>
            {linked ? t('setup.openingStock.finish') : t('setup.cloud.skip')}
          </Button>
        </>
      }
    >
      <section className="rounded-xl border border-line bg-surface p-4">
        {status === null ? (
          <p className="text-muted">{t('common.loading')}</p>
        ) : linked ? (
          <p className="flex items-center gap-2 text-ok">
            <CircleCheck size={18} className="shrink-0" aria-hidden="true" />
            {t('setup.cloud.on')}
          </p>
        ) : (
          <CloudIntro status={status} onLinked={refresh} />
        )}
      </section>
    </SetupStepPage>
  );
}
