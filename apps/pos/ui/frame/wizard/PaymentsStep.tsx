// "/setup/payments": the back office's payments step, between the printer and the preferences.
import { PaymentsSetupStep } from '../../backoffice/lazy';
import { useSetupNavigate } from './use_setup_navigate';

export function PaymentsStep() {
  const navigate = useSetupNavigate();
  return <PaymentsSetupStep onBack={() => navigate('/setup/printer')} onComplete={() => navigate('/setup/preferences')} />;
}
