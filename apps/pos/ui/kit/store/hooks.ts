// Small subscriptions to the application store that many screens share.
import { useEffect } from 'react';

import { appStore, useAppStore } from './app_store';

/** The data version; screens refetch when it changes. */
export function useDataVersion(): number {
  return useAppStore((s) => s.dataVersion);
}

/** Raises the data version when the window gains focus or the document becomes visible. */
export function useRefreshOnFocus(): void {
  useEffect(() => {
    const bump = () => appStore.getState().bumpDataVersion();
    const onVisible = () => {
      if (document.visibilityState === 'visible') bump();
    };
    window.addEventListener('focus', bump);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', bump);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
}

/** True on a single or main PC, and on a counter while its link to the main PC is up. */
export function useMainReachable(): boolean {
  return useAppStore((s) => s.lanMode !== 'counter' || s.counter?.connected === true);
}
