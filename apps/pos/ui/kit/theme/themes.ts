// The five colour themes and the rule that picks one: the signed-in user's own theme, else
// the shop's, else graphite. A stored id this build does not know counts as graphite.
import { THEME_IDS } from '../../data/schema/enums';

// The schema's list, which types the store's theme column.
export { THEME_IDS };
export type ThemeId = (typeof THEME_IDS)[number];
export const DEFAULT_THEME: ThemeId = 'graphite';

export function isThemeId(value: unknown): value is ThemeId {
  return typeof value === 'string' && (THEME_IDS as readonly string[]).includes(value);
}

/**
 * The theme to show. A user's own choice wins even when it is unknown (it then shows graphite,
 * not the shop's theme): the user did choose something, and the shop's theme is not it.
 */
export function chooseTheme(userTheme: string | null | undefined, storeTheme: string | null | undefined): ThemeId {
  const candidate = userTheme ?? storeTheme ?? DEFAULT_THEME;
  return isThemeId(candidate) ? candidate : DEFAULT_THEME;
}

export interface ThemeSwatchColours {
  id: ThemeId;
  bg: string;
  rail: string;
  surface: string;
  /** The theme's strong line colour. */
  line: string;
  ink: string;
  muted: string;
  primary: string;
  onPrimary: string;
}

/** The colours the theme pickers draw their previews with, in picker order. */
export const THEME_SWATCHES: readonly ThemeSwatchColours[] = [
  { id: 'graphite', bg: '#fbfbfa', rail: '#f5f5f4', surface: '#ffffff', line: '#dcdcd8', ink: '#0a0a0a', muted: '#71717a', primary: '#0a0a0a', onPrimary: '#ffffff' },
  { id: 'clear', bg: '#f3f3f1', rail: '#e9e9e6', surface: '#ffffff', line: '#b9b9b3', ink: '#101010', muted: '#4d4d55', primary: '#101010', onPrimary: '#ffffff' },
  { id: 'green', bg: '#f1f6f4', rail: '#e2ede8', surface: '#ffffff', line: '#a9c2b7', ink: '#0c1f19', muted: '#456157', primary: '#0f766e', onPrimary: '#ffffff' },
  { id: 'blue', bg: '#f2f6fb', rail: '#e3ebf6', surface: '#ffffff', line: '#aabdd6', ink: '#0a1a33', muted: '#475a76', primary: '#1d4ed8', onPrimary: '#ffffff' },
  { id: 'night', bg: '#0f1315', rail: '#14191c', surface: '#1a2024', line: '#3a484f', ink: '#f1f5f4', muted: '#a6b4b9', primary: '#2dd4bf', onPrimary: '#042f2a' },
];

export function swatchOf(id: ThemeId): ThemeSwatchColours {
  return THEME_SWATCHES.find((s) => s.id === id) ?? THEME_SWATCHES[0];
}
