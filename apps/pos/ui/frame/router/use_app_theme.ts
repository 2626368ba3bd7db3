// Keeps the document and the window on the theme that applies: the signed-in user's own, else
// the store's, else graphite (an unknown id counts as graphite).
import { useEffect } from 'react';

import { applyTheme } from '../../kit/theme/apply_theme';
import { chooseTheme } from '../../kit/theme/themes';
import { useAppStore } from '../../kit/store/app_store';

export function useAppTheme(): void {
  const userTheme = useAppStore((s) => s.session?.theme ?? null);
  const storeTheme = useAppStore((s) => s.store?.theme ?? null);
  const theme = chooseTheme(userTheme, storeTheme);
  useEffect(() => {
    void applyTheme(theme);
  }, [theme]);
}
