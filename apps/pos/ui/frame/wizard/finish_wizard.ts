// The end of the wizard: the shell's first-use tour is switched on, and the boot, run again at
// "/", routes the finished store to the selling screen.
import { appStore } from '../../kit/store/app_store';
import type { SetupNavigate } from './use_setup_navigate';

export function finishWizard(navigate: SetupNavigate): void {
  appStore.getState().startTour();
  navigate('/', { replace: true });
}
