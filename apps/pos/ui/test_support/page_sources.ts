// The page's own source files, for tests that check a rule over all of them (which files may
// reach the native channel, which may write stock movements).
import { readdirSync } from 'node:fs';
import { join, relative } from 'node:path';

export const pageRoot = join(__dirname, '..');

function walk(dir: string, skipTop: readonly string[]): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return dir === pageRoot && skipTop.includes(entry.name) ? [] : walk(path, skipTop);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** Every .ts and .tsx file under the page's folder, relative to it, leaving out the named top folders. */
export function pageSourceFiles(skipTop: readonly string[] = []): string[] {
  return walk(pageRoot, ['node_modules', 'dist', ...skipTop]).map((file) => relative(pageRoot, file).split('\\').join('/'));
}
