// Around every route: the theme of the signed-in user or the store, the refresh of open
// screens when the window comes back, and the toaster.
import { Outlet, useRouterState } from '@tanstack/react-router';
import { lazy, Suspense, useEffect, useState, type ReactNode } from 'react';

import { useRefreshOnFocus } from '../../kit/store/hooks';
import { loadToaster } from './screen_scripts';
import { useAppTheme } from './use_app_theme';

// The signed-out screens show no toasts: the toaster's script comes with the frame or the wizard
// (a toast raised before it is in shows once it is). Without it the page works on, untoasted.
const LazyToaster = lazy(() =>
  loadToaster().then(
    (module): { default: () => ReactNode } => ({ default: module.AppToaster }),
    () => ({ default: () => null }),
  ),
);

const TOASTING_SCREENS = /^\/(app|setup)(\/|$)/;

export function RootLayout() {
  useAppTheme();
  useRefreshOnFocus();
  const toasting = useRouterState({ select: (s) => TOASTING_SCREENS.test(s.location.pathname) });
  const [toaster, setToaster] = useState(false);
  useEffect(() => {
    if (toasting) setToaster(true);
  }, [toasting]);
  return (
    <>
      <Outlet />
      {toaster ? (
        <Suspense fallback={null}>
          <LazyToaster />
        </Suspense>
      ) : null}
    </>
  );
}
