// Screens reach the native side only through nativeCommands: outside data/ no file imports the
// channel adapter or talks to the shell's bridge or the serve host's command path itself. Test
// support is the exception: it sets the channel up, as a program's page would.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import { pageRoot, pageSourceFiles } from '../test_support/page_sources';

const FORBIDDEN = [
  /from\s+['"][^'"]*data\/native['"]/,
  /import\(\s*['"][^'"]*data\/native['"]\s*\)/,
  /\bwebkit\s*\??\.\s*messageHandlers/,
  /['"`]\/ipc\//,
];

describe('native channel boundary', () => {
  it('is crossed only inside data/', () => {
    const offenders = pageSourceFiles(['data', 'test_support']).filter((file) =>
      FORBIDDEN.some((pattern) => pattern.test(readFileSync(join(pageRoot, file), 'utf8'))),
    );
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
