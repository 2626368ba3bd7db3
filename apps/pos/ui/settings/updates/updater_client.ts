// The updater as the updates card and the update toast use it: the shell's updater calls, the
// pre-update backup and the restart, behind one small interface so that the card's logic can
// be driven by a fake in tests.
import { nativeCommands, shellCalls, type UpdateOffer, type UpdaterProgress } from '../../data';
import type { DownloadEvent } from './updates_state';

export interface Updater {
  /** The newer version the feed offers, or null. */
  check(): Promise<UpdateOffer | null>;
  /** Makes the backup a main or stand-alone PC takes before it installs. */
  backupBeforeUpdate(): Promise<unknown>;
  /** Downloads, verifies and installs the offered version, reporting the download as it goes. */
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  /** Restarts the program into the installed version. */
  restart(): Promise<void>;
}

/**
 * Turns the updater's running totals into download events: "Started" once with the total,
 * then one "Progress" for every growth of the received count. A count that goes down (a
 * snapshot left over from an earlier download) is ignored.
 */
export function progressEvents(onEvent: (event: DownloadEvent) => void): (snapshot: UpdaterProgress) => void {
  let started = false;
  let seen = 0;
  return (snapshot) => {
    if (!snapshot.started) return;
    if (!started) {
      started = true;
      onEvent(snapshot.contentLength === null ? { event: 'Started' } : { event: 'Started', contentLength: snapshot.contentLength });
    }
    if (snapshot.received > seen) {
      onEvent({ event: 'Progress', chunkLength: snapshot.received - seen });
      seen = snapshot.received;
    }
  };
}

const PROGRESS_POLL_MS = 300;

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function readProgress(): Promise<UpdaterProgress | null> {
  try {
    return await shellCalls.updaterProgress();
  } catch {
    // The count is only shown; a missed reading is made up by the next one.
    return null;
  }
}

/** The shell's updater. It answers the long call only when done, so the count is polled meanwhile. */
export const nativeUpdater: Updater = {
  check: () => shellCalls.updaterCheck(),
  backupBeforeUpdate: () => nativeCommands.backupBeforeUpdate(),
  async downloadAndInstall(onEvent) {
    const report = progressEvents(onEvent);
    let done = false;
    const install = shellCalls.updaterDownloadAndInstall().finally(() => {
      done = true;
    });
    const polling = (async () => {
      while (!done) {
        await delay(PROGRESS_POLL_MS);
        if (done) return;
        const snapshot = await readProgress();
        if (snapshot !== null && !done) report(snapshot);
      }
    })();
    await install;
    await polling;
    const last = await readProgress();
    if (last !== null) report(last);
  },
  async restart() {
    try {
      await shellCalls.processRestart();
    } catch (failure) {
      // The shell refuses with its own text when the program file cannot be run. A lost channel
      // (the serve host going away mid-call) is the restart itself under way.
      if (failure instanceof Error) return;
      throw failure;
    }
  },
};
