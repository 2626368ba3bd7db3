// The page's entry: fonts, the style sheet, the message catalogue, the failed-chunk reload,
// then the application.
import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './frame/styles.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';

import { AppInfoScreen } from './frame/AppInfoScreen';
import { installChunkReload } from './frame/chunk_reload';
import { DEFAULT_THEME } from './frame/theme/themes';
import { messages } from './i18n/i18n';

installChunkReload(window);
// Graphite until the store's or the user's theme is known.
document.documentElement.setAttribute('data-qiv-theme', DEFAULT_THEME);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <I18nextProvider i18n={messages}>
      <AppInfoScreen />
    </I18nextProvider>
  </StrictMode>,
);
