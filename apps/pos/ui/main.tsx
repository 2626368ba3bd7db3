import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppInfoScreen } from './frame/AppInfoScreen';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppInfoScreen />
  </StrictMode>,
);
