// The page's texts around a hook under test, as the app gives them to every screen.
import { createElement, type ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';

import { messages } from '../i18n/i18n';

export function WithMessages({ children }: { children: ReactNode }) {
  return createElement(I18nextProvider, { i18n: messages }, children);
}
