// Puts a theme on the document: the root's `data-qiv-theme` attribute selects the token set
// of the style sheet, and the window follows with the resulting background colour.
import { applyWindowTheme, type WindowThemeShell, windowThemeShell } from './window_theme';
import type { ThemeId } from './themes';

export function applyTheme(
  id: ThemeId,
  root: HTMLElement = document.documentElement,
  shell: WindowThemeShell | null = windowThemeShell(),
): Promise<void> {
  root.setAttribute('data-qiv-theme', id);
  const bg = getComputedStyle(root).getPropertyValue('--color-bg').trim();
  return applyWindowTheme(id === 'night', bg, shell);
}
