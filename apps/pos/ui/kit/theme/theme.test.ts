import { readFileSync } from 'node:fs';

import { describe, expect, it } from 'vitest';

import { chooseTheme, isThemeId, THEME_IDS, THEME_SWATCHES } from './themes';
import { applyWindowTheme, type WindowThemeShell } from './window_theme';

function declarations(block: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const m of block.matchAll(/--color-([a-z0-9-]+):\s*([^;]+);/g)) out[m[1]] = m[2].trim();
  return out;
}

/** Each theme's full token set as the style sheet resolves it: graphite, then the overrides. */
function tokensFromStyleSheet(): Record<string, Record<string, string>> {
  const css = readFileSync(new URL('../styles.css', import.meta.url), 'utf8');
  const base = declarations(/@theme static \{([^}]*)\}/.exec(css)![1]);
  const themes: Record<string, Record<string, string>> = { graphite: base };
  for (const m of css.matchAll(/:root\[data-qiv-theme='([a-z]+)'\] \{([^}]*)\}/g)) {
    themes[m[1]] = { ...base, ...declarations(m[2]) };
  }
  return themes;
}

const long = (hex: string) => (hex.length === 4 ? `#${[...hex.slice(1)].map((c) => c + c).join('')}` : hex);

describe('themes', () => {
  it('style sheet tokens agree with the picker swatches for every theme', () => {
    const sheet = tokensFromStyleSheet();
    expect(Object.keys(sheet).sort()).toEqual([...THEME_IDS].sort());
    for (const s of THEME_SWATCHES) {
      const t = sheet[s.id];
      const fromSheet = {
        bg: t.bg, rail: t.rail, surface: t.surface, line: t['line-strong'],
        ink: t.ink, muted: t.muted, primary: t.primary, onPrimary: t['on-primary'],
      };
      const { id: _id, ...swatch } = s;
      expect(Object.fromEntries(Object.entries(fromSheet).map(([k, v]) => [k, long(v)])), s.id).toEqual(swatch);
      expect(t.brand, s.id).toBe('#0a0a0a');
    }
    // Tokens a theme does not list keep graphite's value.
    expect(sheet.clear['chart-1']).toBe('#0a0a0a');
    expect(sheet.green['chart-2']).toBe('#a16207');
    expect(sheet.night['chart-6']).toBe('#818cf8');
  });

  it('chooses the user theme, else the shop theme, else graphite', () => {
    const cases: [string | null | undefined, string | null | undefined, string][] = [
      ['night', 'green', 'night'],
      [null, 'green', 'green'],
      [undefined, 'blue', 'blue'],
      [null, null, 'graphite'],
      [undefined, undefined, 'graphite'],
      // An unknown own theme shows graphite, not the shop's.
      ['sepia', 'green', 'graphite'],
      [null, 'sepia', 'graphite'],
      ['', 'green', 'graphite'],
      ['NIGHT', null, 'graphite'],
    ];
    for (const [user, store, want] of cases) expect(chooseTheme(user, store), `${user}/${store}`).toBe(want);
    expect(isThemeId('clear')).toBe(true);
    expect(isThemeId('toString')).toBe(false);
    expect(isThemeId(undefined)).toBe(false);
  });

  it('asks the window for dark or light and a six-digit background, ignoring failures', async () => {
    const calls: string[] = [];
    const shell: WindowThemeShell = {
      setTheme: async (theme) => {
        calls.push(`theme ${theme}`);
        throw new Error('no such call');
      },
      setBackgroundColor: async (color) => calls.push(`bg ${color}`),
    };
    await applyWindowTheme(true, '#0f1315', shell);
    await applyWindowTheme(false, '#f3f3f1', shell);
    await applyWindowTheme(false, '#fff', shell);
    await applyWindowTheme(false, '', shell);
    expect(calls).toEqual(['theme dark', 'bg #0f1315', 'theme light', 'bg #f3f3f1', 'theme light', 'theme light']);
    // Serve mode: no shell, nothing to do.
    await expect(applyWindowTheme(true, '#0f1315', null)).resolves.toBeUndefined();
  });
});
