// Around every route: the theme of the signed-in user or the store, the refresh of open
// screens when the window comes back, and the toaster.
import { Outlet } from '@tanstack/react-router';

import { useRefreshOnFocus } from '../../kit/store/hooks';
import { AppToaster } from './AppToaster';
import { useAppTheme } from './use_app_theme';

export function RootLayout() {
  useAppTheme();
  useRefreshOnFocus();
  return (
    <>
      <Outlet />
      <AppToaster />
    </>
  );
}
