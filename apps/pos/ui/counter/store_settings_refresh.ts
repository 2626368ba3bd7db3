// On a counter the store settings live on the main PC and may change there while this PC was
// cut off, signed out or locked. This reads them again each time the counter is back in use:
// linked to the main PC, someone signed in and the screen unlocked. Only usePollCounterLink
// starts it.
import { appStore, type AppStoreState } from '../kit/store/app_store';
import { requireDomainContext } from '../kit/store/require_domain_context';
import { loadStoreSettings, type StoreSettings } from '../kit/store/store_settings';

/** True while a counter is linked to its main PC and a signed-in user works on an unlocked screen. */
export function counterInUse(state: AppStoreState): boolean {
  return state.lanMode === 'counter' && state.counter?.connected === true && state.session !== null && !state.locked;
}

async function readStoreSettings(): Promise<StoreSettings> {
  return loadStoreSettings(requireDomainContext());
}

/**
 * Reads the store settings once now if the counter is in use, and again every time it comes
 * back into use, into AppStore.store. A failed read is left for the next return; an answer that
 * arrives after the counter went out of use (or after the watch stopped) is dropped, since a
 * newer read may be on its way. Returns the function that stops watching.
 */
export function watchStoreSettings(): () => void {
  let inUse = false;
  // Moves on at every change of inUse, so that a read knows whether its moment has passed.
  let round = 0;
  const follow = (state: AppStoreState) => {
    const now = counterInUse(state);
    if (now === inUse) return;
    inUse = now;
    round += 1;
    if (!now) return;
    const mine = round;
    readStoreSettings().then(
      (store) => {
        if (mine === round) appStore.getState().setStore(store);
      },
      () => {
        // The settings already shown stay; the next reconnection reads them again.
      },
    );
  };
  follow(appStore.getState());
  const unsubscribe = appStore.subscribe(follow);
  return () => {
    round += 1;
    unsubscribe();
  };
}
