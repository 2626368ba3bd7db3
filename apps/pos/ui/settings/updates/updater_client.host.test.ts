// The page's updater client against the real program's updater and a stand-in feed: the count
// it reports while the program downloads, the installed file, and the restart into it. The
// program runs from a copy, since an installation replaces the file it runs from.
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

import { defaultExecutable, makeSandbox, startHost, type Host } from '../../../../../e2e/host-launcher.mjs';
import { startUpdateFeed, type UpdateFeed } from '../../../../../e2e/support/update_feed.mjs';
import { memoryStorage } from '../../kit/storage/page_storage';
import { nativeUpdater } from './updater_client';
import { updatesReducer, type DownloadEvent, type UpdatesState } from './updates_state';

let host: Host | null = null;
let feed: UpdateFeed | null = null;
const realFetch = globalThis.fetch;

afterEach(async () => {
  globalThis.fetch = realFetch;
  Reflect.deleteProperty(globalThis, 'window');
  await host?.stop();
  host?.cleanup();
  await feed?.close();
  host = null;
  feed = null;
});

/**
 * Sends the page's calls to `program`. The page keeps the transport (and the fetch) it made on
 * its first call, with the first program's token and address, so the one fetch it keeps looks
 * up the current program on every call.
 */
let current: Host | null = null;
function pointPageAt(program: Host): void {
  current = program;
  Object.assign(globalThis, {
    window: {
      location: { hash: `#token=${program.token}`, pathname: '/', search: '' },
      sessionStorage: memoryStorage(),
      history: { replaceState: () => {} },
    },
  });
  globalThis.fetch = (input, init) => {
    if (current === null) throw new Error('no program to call');
    return realFetch(new URL(String(input), current.origin), {
      ...init,
      headers: { ...(init?.headers as Record<string, string>), 'X-Qiv-Token': current.token },
    });
  };
}

/** Starts the program from a copy with its updater pointed at `updateFeed`. */
async function startProgram(updateFeed: UpdateFeed): Promise<{ program: Host; executable: string }> {
  const dirs = makeSandbox();
  const executable = join(dirs.root, 'qiv-pos-test');
  copyFileSync(defaultExecutable, executable);
  const program = await startHost({ dirs, executable, settings: { updater: updateFeed.updaterSetting() } });
  pointPageAt(program);
  return { program, executable };
}

// A program that, once in place and restarted into, ends at once and says so by its exit code.
const installer = Buffer.from(`#!/bin/sh\nexit 7\n#${'x'.repeat(1_500_000)}\n`);

describe('nativeUpdater', () => {
  it.each([
    ['with a content length', true],
    ['without a content length', false],
  ])('installs the offered version %s, counts it and restarts into it', async (_name, withLength) => {
    feed = await startUpdateFeed({ version: '0.2.5', installer, withLength });
    const started = await startProgram(feed);
    host = started.program;

    expect(await nativeUpdater.check()).toMatchObject({ version: '0.2.5', currentVersion: '0.2.4' });
    const events: DownloadEvent[] = [];
    await nativeUpdater.downloadAndInstall((event) => events.push(event));

    expect(events[0]).toEqual(withLength ? { event: 'Started', contentLength: installer.length } : { event: 'Started' });
    const received = events.reduce((n, e) => n + (e.event === 'Progress' ? e.chunkLength : 0), 0);
    expect(received).toBe(installer.length);
    let state: UpdatesState = { status: 'installing', percent: null, total: 0, received: 0 };
    for (const event of events) state = updatesReducer(state, { type: 'download', event });
    expect(state).toMatchObject({ percent: withLength ? 100 : null });
    expect(readFileSync(started.executable).equals(installer)).toBe(true);

    // The program goes away mid-call; that is the restart, not a failure.
    await nativeUpdater.restart();
    expect(await host.exited).toEqual({ code: 7, signal: null });
  });

  it('fails the check with the text that marks a build without an updater', async () => {
    host = await startHost();
    pointPageAt(host);
    await expect(nativeUpdater.check()).rejects.toContain('plugin updater not found');
  });
});
