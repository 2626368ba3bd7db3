// The About page of an owner: the running version, the updates card without an updater and
// against a stand-in feed (a failed pre-update backup, then an installation of the build itself
// that restarts the program), and the diagnostics archive written to the folder the pick answers.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser } from '../browser.mjs';
import { defaultExecutable, makeSandbox, startHost } from '../host-launcher.mjs';
import { saveScreenshot } from '../support/screenshots.mjs';
import { runSteps, setUpStore, signInWithPin } from '../support/store.mjs';
import { startUpdateFeed } from '../support/update_feed.mjs';
import { eventually } from '../support/settled.mjs';

const ABOUT = '/app/settings/about';
const NOT_CONFIGURED = 'Automatic updates are not set up in this build. Kelvo installs updates for you.';
const IO_ERROR_TEXT = "A file could not be read or written. Check that the disk isn't full and try again.";

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

/** Moves the signed-in page to `path` inside the app, without a reload (which would end the session). */
async function goInApp(page, path) {
  await page.evaluate((to) => {
    window.history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, path);
  await page.waitForURL((url) => url.pathname === path);
}

async function ownerOnAbout(host, { licence = null } = {}) {
  const { owner, page } = await setUpStore(host, browser);
  if (licence !== null) {
    await runSteps(host, [{ sql: 'UPDATE store SET drug_license_no = ?', params: [licence], expectChanges: 1 }]);
  }
  await signInWithPin(page, owner);
  await page.waitForURL((url) => url.pathname.startsWith('/app'));
  await goInApp(page, ABOUT);
  await page.getByTestId('updates-card').waitFor();
  return page;
}

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

test('without an updater the card says updates are not set up, and diagnostics go to the picked folder', async () => {
  const root = mkdtempSync(join(tmpdir(), 'qiv-diagnostics-'));
  // The pick answers a folder that does not exist yet; the archive's writer makes it.
  const folder = join(root, 'support', 'diagnostics');
  const host = await startHost({ settings: { dialogs: { folder } } });
  try {
    const page = await ownerOnAbout(host, { licence: 'DSL-0042-LHR' });
    await page.getByTestId('about-licence').filter({ hasText: 'DSL-0042-LHR' }).waitFor();
    await page.getByTestId('about-version').filter({ hasText: '0.2.4' }).waitFor();
    await eventually(async () => assert.match(await page.getByTestId('about-machine-id').innerText(), /^M1(-[0-9a-f]{16}){3}$/));

    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText(NOT_CONFIGURED).waitFor();
    await saveScreenshot(page, 'about-not-configured');

    // A file where the folder should go: the archive cannot be written, and the toast says so.
    writeFileSync(join(root, 'support'), 'not a folder');
    const save = page.getByRole('button', { name: 'Save diagnostics file' });
    await save.click();
    await page.getByText("A file could not be read or written. Check that the disk isn't full and try again.").waitFor();
    assert.equal(await page.getByTestId('diagnostics-path').count(), 0);

    rmSync(join(root, 'support'));
    await save.click();
    await page.getByText('Diagnostics file saved').waitFor();
    const path = await page.getByTestId('diagnostics-path').innerText();
    assert.match(path, /\/qiv-diagnostics-\d{8}-\d{6}\.zip$/);
    assert.ok(path.startsWith(`${folder}/`), path);
    assert.ok(existsSync(path));
    await page.getByRole('button', { name: 'Open WhatsApp' }).waitFor();
  } finally {
    await host.stop();
    host.cleanup();
    rmSync(root, { recursive: true, force: true });
  }
});

test('a feed offering 0.2.5 is shown; a failed pre-update backup stops before the download; a cancelled pick writes nothing', async () => {
  const feed = await startUpdateFeed({ version: '0.2.5', notes: 'Faster sales screen' });
  // The program runs from a copy: an installation, were it ever to get that far, replaces the
  // file the program runs from, and that must never be the build's own.
  const dirs = makeSandbox();
  const executable = join(dirs.root, 'qiv-pos-test');
  copyFileSync(defaultExecutable, executable);
  const before = sha256(executable);
  // A file where the backups folder must go: no backup can be written, before the update either.
  writeFileSync(join(dirs.data, 'backups'), 'not a folder');
  const host = await startHost({ dirs, executable, settings: { updater: feed.updaterSetting() } });
  try {
    const page = await ownerOnAbout(host);
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('Version 0.2.5 is available').waitFor();
    await page.getByText('Faster sales screen').waitFor();
    await page.getByText('A backup is taken first. The app restarts when the update is installed.').waitFor();
    await saveScreenshot(page, 'about-update-available');

    await page.getByRole('button', { name: 'Back up and install' }).click();
    await page.getByRole('alert').filter({ hasText: IO_ERROR_TEXT }).waitFor();
    assert.deepEqual(feed.paths(), ['/latest.json']);
    assert.equal(sha256(executable), before);
    assert.equal((await host.invoke('app_info')).version, '0.2.4');
    // The check may be asked again after a failed installation.
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('Version 0.2.5 is available').waitFor();

    // No folder named for this run: the pick answers as a cancelled dialog does.
    const save = page.getByRole('button', { name: 'Save diagnostics file' });
    const answered = page.waitForResponse((res) => res.url().endsWith('/ipc/dialog:choose_folder'));
    await save.click();
    assert.deepEqual(await (await answered).json(), { ok: null });
    await page.waitForFunction(
      () => !document.querySelector('[data-testid="diagnostics-box"] button[aria-busy="true"]'),
    );
    assert.equal(await page.getByTestId('diagnostics-path').count(), 0);
    assert.equal(await page.getByText('Diagnostics file saved').count(), 0);
    assert.deepEqual(readdirSync(dirs.downloads), []);
  } finally {
    await host.stop();
    host.cleanup();
    await feed.close();
  }
});

test('Back up and install takes a pre-update backup, then installs the signed build and restarts into it', async () => {
  // The feed offers this very build, signed for the run, as 0.2.5; the program runs from a copy
  // in the sandbox, which the installation replaces.
  const build = readFileSync(defaultExecutable);
  const feed = await startUpdateFeed({ version: '0.2.5', installer: build });
  const dirs = makeSandbox();
  const executable = join(dirs.root, 'qiv-pos-test');
  copyFileSync(defaultExecutable, executable);
  const installedBefore = statSync(executable).ino;
  let restarted;
  const serveLineAfterRestart = new Promise((res) => {
    restarted = res;
  });
  const host = await startHost({
    dirs,
    executable,
    settings: { updater: feed.updaterSetting() },
    onServeLine: (url) => restarted(url),
  });
  try {
    const page = await ownerOnAbout(host);
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('Version 0.2.5 is available').waitFor();
    const backupsBefore = readdirSync(join(dirs.data, 'backups'));
    await page.getByRole('button', { name: 'Back up and install' }).click();

    let timer;
    const url = await Promise.race([
      serveLineAfterRestart,
      new Promise((_, rej) => {
        timer = setTimeout(() => rej(new Error(`no restart within 60 s; stderr: ${host.stderr()}`)), 60_000);
      }),
    ]).finally(() => clearTimeout(timer));
    assert.notEqual(url, host.url);
    assert.deepEqual(feed.paths(), ['/latest.json', '/qiv-pos']);
    const preUpdate = readdirSync(join(dirs.data, 'backups')).filter((n) => !backupsBefore.includes(n));
    assert.equal(preUpdate.length, 1, preUpdate.join());
    assert.match(preUpdate[0], /^pre-update-\d{8}-\d{6}\.qivbak$/);
    // The file the program runs from was replaced by the download, and the restarted program
    // is that new file.
    const installed = statSync(executable);
    assert.notEqual(installed.ino, installedBefore);
    assert.equal(sha256(executable), sha256(defaultExecutable));
    assert.equal(statSync(`/proc/${host.child.pid}/exe`).ino, installed.ino);
  } finally {
    await host.stop();
    host.cleanup();
    await feed.close();
  }
});

test('an owner is reminded once, a while after the frame appears, and View leads to About', async () => {
  const feed = await startUpdateFeed({ version: '0.2.5' });
  const host = await startHost({ settings: { updater: feed.updaterSetting() } });
  const clocked = await launchBrowser();
  try {
    await clocked.context.clock.install();
    const { owner, page } = await setUpStore(host, clocked);
    await signInWithPin(page, owner);
    await page.waitForURL((url) => url.pathname.startsWith('/app'));
    await page.clock.fastForward(9_000);
    assert.deepEqual(feed.paths(), []);
    await page.clock.fastForward(1_000);
    await page.getByText('Version 0.2.5 is available').waitFor();
    await page.getByRole('button', { name: 'View' }).click();
    await page.waitForURL((url) => url.pathname === ABOUT);
    await page.clock.fastForward(60_000);
    assert.deepEqual(feed.paths(), ['/latest.json']);
  } finally {
    await clocked.close();
    await host.stop();
    host.cleanup();
    await feed.close();
  }
});
