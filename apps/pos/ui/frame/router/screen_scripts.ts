// The scripts of the screens that follow the boot, each named once: the router loads them with
// their routes, and the screen the boot decided on fetches the next ones ahead, so that the
// screen after sign-in or the first run does not wait for them.
import { loadWholeCatalogue } from '../../i18n/i18n';

export const loadShell = () => import('../shell/ui/AppShell');
export const loadSellScreen = () => import('../../sell/pages/SellScreen');
export const loadSetupScreen = () => import('../wizard/SetupScreen');
export const loadPairPage = () => import('../../counter/lazy');
export const loadToaster = () => import('./AppToaster');

/**
 * What the screen the boot decided on leads to next: the first run to the set-up wizard or the
 * pairing screen; sign-in, its reset, the lock and the wizard to the frame and the sell screen,
 * where every session lands; both with the toaster and the whole message catalogue. The frame's own screens load with their routes.
 */
export function scriptsAfter(path: string): readonly (() => Promise<unknown>)[] {
  if (path === '/start') return [loadSetupScreen, loadPairPage, loadToaster, loadWholeCatalogue];
  if (path.startsWith('/app/')) return [];
  return [loadShell, loadSellScreen, loadToaster, loadWholeCatalogue];
}
