// Screens reach the native side only through nativeCommands: outside data/ no file imports the
// channel adapter or talks to the shell's bridge or the serve host's command path itself.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const uiRoot = join(__dirname, '..');


function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return ['node_modules', 'dist', 'data'].includes(entry.name) && dir === uiRoot ? [] : sourceFiles(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

const FORBIDDEN = [
  /from\s+['"][^'"]*data\/native['"]/,
  /import\(\s*['"][^'"]*data\/native['"]\s*\)/,
  /\bwebkit\s*\??\.\s*messageHandlers/,
  /['"`]\/ipc\//,
];

describe('native channel boundary', () => {
  it('is crossed only inside data/', () => {
    const offenders = sourceFiles(uiRoot)
      .map((file) => relative(uiRoot, file))
      .filter((file) => FORBIDDEN.some((pattern) => pattern.test(readFileSync(join(uiRoot, file), 'utf8'))));
    expect(offenders).toEqual([]);
  });

  it('catches the forms it forbids', () => {
    const samples = [
      "import { invokeNative } from '../data/native';",
      "const m = await import('../../data/native');",
      'window.webkit?.messageHandlers.qiv.postMessage(x)',
      "fetch('/ipc/app_info', init)",
    ];
    expect(samples.map((s) => FORBIDDEN.some((p) => p.test(s)))).toEqual([true, true, true, true]);
    expect(FORBIDDEN.some((p) => p.test("import { nativeCommands } from '../data';"))).toBe(false);
  });
});
