// "/setup/store": the shared store details form; once saved, on to the printer.
import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { SetupStepPage } from '../../kit/forms/SetupStepPage';
import { useStepAction } from '../../kit/forms/use_step_action';
import { StoreDetailsForm } from '../../settings/lazy';
import { saveSetupStep } from '../../setup/lazy';
import { useSetupNavigate } from './use_setup_navigate';

export function StoreStep() {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const action = useStepAction();

  const onSaved = async () => {
    await action.run(async () => {
      const { ctx } = requireSignedIn();
      await saveSetupStep(ctx, 'printer');
      navigate('/setup/printer');
    });
  };

  return (
    <SetupStepPage
      title={t('setup.store.title')}
      subtitle={t('setup.store.subtitle')}
      error={action.failure !== null ? errorMessage(action.failure, t) : null}
    >
      <StoreDetailsForm submitLabel={t('common.continue')} onSaved={onSaved} />
    </SetupStepPage>
  );
}
