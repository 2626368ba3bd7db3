// "/setup/opening-stock": starting stock is optional, so "Continue" never waits for an import.
// The wizard runs as the owner it has just signed in, so the import asks no approval.
import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { Button } from '../../kit/ui/Button';
import { SetupStepPage } from '../../kit/forms/SetupStepPage';
import { useStepAction } from '../../kit/forms/use_step_action';
import { saveSetupStep } from '../../setup/lazy';
import { OpeningStockImportPanel } from '../../stock';
import { useSetupNavigate } from './use_setup_navigate';

export function OpeningStockStep() {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const action = useStepAction();

  const next = () =>
    action.run(async () => {
      const { ctx } = requireSignedIn();
      await saveSetupStep(ctx, 'cloud');
      navigate('/setup/cloud');
    });

  return (
    <SetupStepPage
      title={t('setup.openingStock.title')}
      subtitle={t('setup.openingStock.subtitle')}
      error={action.failure !== null ? errorMessage(action.failure, t) : null}
      buttons={
        <>
          <Button variant="secondary" disabled={action.busy} onClick={() => navigate('/setup/preferences')}>
            {t('common.back')}
          </Button>
          <Button loading={action.busy} onClick={() => void next()}>
            {t('common.continue')}
          </Button>
        </>
      }
    >
      <OpeningStockImportPanel actor={async () => requireSignedIn().user} />
    </SetupStepPage>
  );
}
