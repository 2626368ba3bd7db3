// Screenshots that a person checks after a run. They land in QIV_SCREENSHOT_DIR, or in
// build/screenshots of the repository, one PNG per name; a later run overwrites them.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../host-launcher.mjs';

export const screenshotDir = process.env.QIV_SCREENSHOT_DIR ?? join(repoRoot, 'build', 'screenshots');

/** Saves the page's viewport as <name>.png and answers the file's path. */
export async function saveScreenshot(page, name, options = {}) {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  await page.screenshot({ path, ...options });
  return path;
}
