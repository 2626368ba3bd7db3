// The page's floors, and the one way imports run between them. At the bottom data/, then i18n/,
// then the kit; above them every other folder is a feature or an area (a folder this test does
// not know counts as one), which others reach through its index.ts, or through its lazy.ts for
// what loads on first use, and which never imports a folder that imports it; on top frame/
// (the router, the shell, the wizard) and the page's entry compose them. Nothing the page's
// first scripts load (the entry and the screens' script it preloads) may reach a lazy.ts or a
// screen that the router loads with import(): the bundler would keep it in the first scripts.
// Only tests, benchmarks and test support import test support.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const uiRoot = __dirname;
const PAGE_ENTRY = 'main.tsx';
/** The screens' script: the entry loads it with import(), and the entry document fetches it beside the entry. */
const SCREENS_ENTRY = 'app.tsx';

/** One import: both files as paths under the page's folder, the text as written, and whether it is an import(). */
interface PageImport {
  from: string;
  to: string;
  spec: string;
  lazy: boolean;
}

interface Place {
  kind: 'shared' | 'feature' | 'composition' | 'test support';
  /** Higher floors may import lower ones, never the other way. */
  rank: number;
  folder: string;
}

const SHARED_RANKS: Record<string, number> = { data: 0, i18n: 1, kit: 2 };
const FEATURE_RANK = 3;

function placeOf(path: string): Place {
  if (path.startsWith('../')) return { kind: 'test support', rank: FEATURE_RANK, folder: '(outside the page)' };
  const [top, ...rest] = path.split('/');
  if (rest.length === 0 || top === 'frame') return { kind: 'composition', rank: FEATURE_RANK + 1, folder: rest.length === 0 ? '(the page entry)' : 'frame/' };
  if (top in SHARED_RANKS) return { kind: 'shared', rank: SHARED_RANKS[top], folder: `${top}/` };
  if (top === 'test_support') return { kind: 'test support', rank: FEATURE_RANK, folder: 'test_support/' };
  return { kind: 'feature', rank: FEATURE_RANK, folder: `${top}/` };
}

const isTest = (path: string) => /\.(test|bench)\.tsx?$/.test(path);

/** The files the page's first scripts load without an import(): what ends up in their chunks. */
function firstChunk(imports: readonly PageImport[], entries: readonly string[]): Set<string> {
  const reached = new Set(entries);
  const next = [...entries];
  for (let file = next.pop(); file !== undefined; file = next.pop()) {
    for (const i of imports) {
      if (i.from === file && !i.lazy && !reached.has(i.to)) {
        reached.add(i.to);
        next.push(i.to);
      }
    }
  }
  return reached;
}

/** What is wrong with the imports, one line each naming the file and the import; empty when nothing is. */
function floorViolations(imports: readonly PageImport[], entries: readonly string[] = [PAGE_ENTRY, SCREENS_ENTRY]): string[] {
  const found: string[] = [];
  const say = (i: PageImport, why: string) => found.push(`${i.from} imports '${i.spec}': ${why}`);

  for (const i of imports) {
    const from = placeOf(i.from);
    const to = placeOf(i.to);
    if (to.kind === 'test support') {
      if (!isTest(i.from) && from.kind !== 'test support') say(i, 'test support is for tests only');
    } else if (to.rank > from.rank) {
      say(i, `${to.folder} is above ${from.folder}`);
    } else if (to.kind === 'feature' && to.folder !== from.folder) {
      const entries = [`${to.folder}index.ts`, `${to.folder}lazy.ts`];
      const routerLoadsScreen = i.lazy && i.from.startsWith('frame/router/');
      if (!entries.includes(i.to) && !routerLoadsScreen) say(i, `another folder's internals; import ${entries.join(' or ')}`);
    }
  }

  const sideways = new Map<string, PageImport>();
  for (const i of imports) {
    const from = placeOf(i.from);
    const to = placeOf(i.to);
    if (from.kind === 'feature' && to.kind === 'feature' && from.folder !== to.folder) sideways.set(`${from.folder} ${to.folder}`, i);
  }
  for (const [pair, i] of sideways) {
    const [a, b] = pair.split(' ');
    const back = sideways.get(`${b} ${a}`);
    if (back !== undefined && a < b) say(i, `${b} imports ${a} too (${back.from} imports '${back.spec}'); move the shared piece down`);
  }

  const first = firstChunk(imports, entries);
  const loadedLater = new Set(imports.filter((i) => i.lazy).map((i) => i.to));
  for (const i of imports) {
    if (i.lazy && i.to.endsWith('/index.ts')) say(i, 'a screen loaded on first use needs an entry file of its own, not an index.ts');
    const later = loadedLater.has(i.to) || i.to.endsWith('/lazy.ts');
    if (!i.lazy && later && first.has(i.from)) say(i, 'this loads on first use, but the first chunk reaches it here');
  }
  return found;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return ['node_modules', 'dist'].includes(entry.name) ? [] : sourceFiles(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

const pagePath = (path: string) => relative(uiRoot, path).split('\\').join('/');

function resolveSpec(file: string, spec: string): string {
  const base = resolve(dirname(file), spec);
  const tried = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')];
  return pagePath(tried.find((path) => existsSync(path) && statSync(path).isFile()) ?? base);
}

/** The relative imports of every page source file: import and export declarations, and import(). */
function readPageImports(): PageImport[] {
  return sourceFiles(uiRoot).flatMap((file) => {
    const from = pagePath(file);
    const found: PageImport[] = [];
    const add = (spec: string, lazy: boolean) => {
      if (spec.startsWith('.')) found.push({ from, to: resolveSpec(file, spec), spec, lazy });
    };
    const visit = (node: ts.Node) => {
      if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
        add(node.moduleSpecifier.text, false);
      } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
        const [spec] = node.arguments;
        if (spec !== undefined && ts.isStringLiteral(spec)) add(spec.text, true);
      }
      ts.forEachChild(node, visit);
    };
    visit(ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, false));
    return found;
  });
}

describe('page floors', () => {
  it('hold for every page source file', () => {
    const imports = readPageImports();
    // A reader that found nothing would pass anything.
    expect(imports.some((i) => i.from === SCREENS_ENTRY && i.to.startsWith('frame/router/'))).toBe(true);
    expect(imports.some((i) => i.from === PAGE_ENTRY && i.to === SCREENS_ENTRY && i.lazy)).toBe(true);
    expect(floorViolations(imports)).toEqual([]);
  });

  const to = (from: string, target: string, lazy = false): PageImport => ({ from, to: target, spec: target, lazy });
  it.each([
    ['the kit importing a feature', [to('kit/ui/Button.tsx', 'auth/index.ts')], 'auth/ is above kit/'],
    ['data importing the kit', [to('data/errors.ts', 'kit/format/money.ts')], 'kit/ is above data/'],
    ['a feature importing the frame', [to('users/pages/UsersPage.tsx', 'frame/shell/nav.ts')], 'frame/ is above users/'],
    ['another feature\'s internals', [to('screens/LockScreen.tsx', 'auth/sign_in.ts')], "another folder's internals"],
    ['an area new to this test, reached inside', [to('frame/shell/nav.ts', 'backup/backup_list.ts')], "another folder's internals"],
    ['two features importing each other', [to('boot/route.ts', 'setup/index.ts'), to('setup/setup_step.ts', 'boot/index.ts')], 'setup/ imports boot/ too'],
    ['a product file importing test support', [to('stock/stock_counts.ts', 'test_support/frame_host.ts')], 'test support is for tests only'],
    ['an index.ts loaded on first use', [to('frame/router/router.tsx', 'settings/index.ts', true)], 'an entry file of its own'],
    ['the first chunk reaching a lazy.ts', [to(SCREENS_ENTRY, 'frame/shell/nav.ts'), to('frame/shell/nav.ts', 'users/lazy.ts')], 'the first chunk reaches it'],
    [
      'the first chunk reaching a screen the router loads later',
      [
        to(SCREENS_ENTRY, 'frame/router/router.tsx'),
        to('frame/router/router.tsx', 'frame/wizard/SetupScreen.tsx', true),
        to('frame/router/router.tsx', 'frame/shell/ui/AppShell.tsx'),
        to('frame/shell/ui/AppShell.tsx', 'frame/wizard/SetupScreen.tsx'),
      ],
      'the first chunk reaches it',
    ],
  ])('fails on %s', (_name, imports, why) => {
    expect(floorViolations(imports)).toEqual([expect.stringContaining(why)]);
  });

  it('lets each floor import what it may', () => {
    const allowed = [
      to(PAGE_ENTRY, 'frame/router/router.tsx'),
      to('frame/router/router.tsx', 'settings/pages/SettingsScreen.tsx', true),
      to('settings/pages/SettingsScreen.tsx', 'users/lazy.ts'),
      to('frame/shell/nav.ts', 'stock/index.ts'),
      to('settings/printer/PrinterForm.tsx', 'devices/index.ts'),
      to('kit/store/app_store.ts', 'data/index.ts'),
      to('kit/ui/Dialog.tsx', 'i18n/i18n.ts'),
      to('stock/stock_counts.host.test.ts', 'test_support/frame_host.ts'),
      to('stock/stock_reads.bench.ts', 'test_support/bench_store/bench_store.ts'),
      to('test_support/frame_host.ts', '../../../e2e/host-launcher.mjs'),
      to('test_support/frame_host.ts', 'boot/index.ts'),
    ];
    expect(floorViolations(allowed)).toEqual([]);
  });
});
