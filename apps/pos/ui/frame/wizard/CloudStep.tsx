// "/setup/cloud": the cloud area's wizard step, the last one: back to the starting stock, or on
// to the shell with its first-use tour.
import { CloudSetupStep } from '../../cloud/lazy';
import { finishWizard } from './finish_wizard';
import { useSetupNavigate } from './use_setup_navigate';

export function CloudStep() {
  const navigate = useSetupNavigate();
  return <CloudSetupStep onBack={() => navigate('/setup/opening-stock')} onComplete={() => finishWizard(navigate)} />;
}
