// The page's screens: the router and everything it shows, loaded by the page's first script
// (the entry document preloads this script beside it). The boot, when its first commands were
// sent ahead, starts now, while the router is built and its first frame rendered.
import { RouterProvider } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';

import { startBootAhead, type BootCommands } from './boot';
import { createAppRouter } from './frame/router/router';
import { messages } from './i18n/i18n';

export function renderApp(bootCommands: BootCommands | null): void {
  if (bootCommands !== null) startBootAhead(bootCommands);
  const router = createAppRouter();
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <I18nextProvider i18n={messages}>
        <RouterProvider router={router} />
      </I18nextProvider>
    </StrictMode>,
  );
}
