// "/setup/printer": this PC's printer form. Saving it or skipping both move on to the payment
// accounts; skipping saves no printer settings.
import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { PrinterForm } from '../../settings';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { Button } from '../../kit/ui/Button';
import { SetupStepPage } from '../../kit/forms/SetupStepPage';
import { useStepAction } from '../../kit/forms/use_step_action';
import { saveSetupStep } from '../../setup/lazy';
import { useSetupNavigate } from './use_setup_navigate';

export function PrinterStep() {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const action = useStepAction();

  const moveOn = () =>
    action.run(async () => {
      const { ctx } = requireSignedIn();
      await saveSetupStep(ctx, 'payments');
      navigate('/setup/payments');
    });

  return (
    <SetupStepPage
      title={t('setup.printer.title')}
      subtitle={t('setup.printer.subtitle')}
      error={action.failure !== null ? errorMessage(action.failure, t) : null}
    >
      <PrinterForm
        submitLabel={t('common.continue')}
        onSaved={async () => {
          await moveOn();
        }}
        secondary={
          <>
            <Button variant="secondary" disabled={action.busy} onClick={() => navigate('/setup/store')}>
              {t('common.back')}
            </Button>
            <Button variant="secondary" loading={action.busy} onClick={() => void moveOn()}>
              {t('setup.printer.skip')}
            </Button>
          </>
        }
      />
    </SetupStepPage>
  );
}
