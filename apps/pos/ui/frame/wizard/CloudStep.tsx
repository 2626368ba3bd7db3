// "/setup/cloud": whether cloud backup is on, and the end of the wizard: the store is marked as
// set up, then the shell opens with its first-use tour.
import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { useCloudStatus } from '../../kit/store/cloud_status';
import { Button } from '../../kit/ui/Button';
import { SetupStepPage } from '../../kit/forms/SetupStepPage';
import { useStepAction } from '../../kit/forms/use_step_action';
import { completeSetup } from '../../setup/lazy';
import { finishWizard } from './finish_wizard';
import { useSetupNavigate } from './use_setup_navigate';

const CLOUD_POLL_MS = 60_000;

export function CloudStep() {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const status = useCloudStatus(CLOUD_POLL_MS);
  const action = useStepAction();
  const linked = status?.linked === true;

  const finish = () =>
    action.run(async () => {
      const { ctx, user } = requireSignedIn();
      await completeSetup(ctx, user);
      finishWizard(navigate);
    });

  return (
    <SetupStepPage
      title={t('setup.cloud.title')}
      subtitle={t('setup.cloud.subtitle')}
      error={action.failure !== null ? errorMessage(action.failure, t) : null}
      buttons={
        <>
          <Button variant="secondary" disabled={action.busy} onClick={() => navigate('/setup/opening-stock')}>
            {t('common.back')}
          </Button>
          <Button loading={action.busy} onClick={() => void finish()}>
            {linked ? t('setup.openingStock.finish') : t('setup.cloud.skip')}
          </Button>
        </>
      }
    >
      {status === null ? <p className="text-muted">{t('common.loading')}</p> : linked ? <p className="text-ok">{t('setup.cloud.on')}</p> : null}
    </SetupStepPage>
  );
}
