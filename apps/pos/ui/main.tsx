// The page's entry: fonts, the style sheet, the message catalogue, the reporting of uncaught
// errors, the boot started ahead when the page opens at "/", then the router.
import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './kit/styles.css';

import { RouterProvider } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';

import { startBootAhead } from './boot';
import { createAppRouter } from './frame/router/router';
import { listenForClientErrors } from './frame/shell/client_error';
import { DEFAULT_THEME } from './kit/theme/themes';
import { messages } from './i18n/i18n';

listenForClientErrors(window);
// Graphite until the store's or the user's theme is known.
document.documentElement.setAttribute('data-qiv-theme', DEFAULT_THEME);

// The boot screen shows first at "/": its commands go out now, and the native side opens the
// store while the router is built and its first frame rendered.
if (window.location.pathname === '/') startBootAhead();

const router = createAppRouter();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <I18nextProvider i18n={messages}>
      <RouterProvider router={router} />
    </I18nextProvider>
  </StrictMode>,
);
