// The two things the updates card does, as steps that report to the card's state machine.
import type { Updater } from './updater_client';
import type { UpdatesAction } from './updates_state';

type Dispatch = (action: UpdatesAction) => void;

export async function checkForUpdate(updater: Updater, dispatch: Dispatch, mainVersion?: string): Promise<void> {
  dispatch({ type: 'checkStarted' });
  try {
    const update = await updater.check();
    dispatch({ type: 'checkAnswered', update, mainVersion });
  } catch (failure) {
    dispatch({ type: 'checkFailed', failure });
  }
}

/**
 * Backs up (except on a counter: the main PC keeps the backups), then downloads and installs,
 * then restarts. Any failure ends the installation with its error; the running version stays,
 * and a failed backup means nothing is downloaded.
 */
export async function installUpdate(updater: Updater, dispatch: Dispatch, { isCounter }: { isCounter: boolean }): Promise<void> {
  dispatch({ type: 'installStarted' });
  try {
    if (!isCounter) await updater.backupBeforeUpdate();
    await updater.downloadAndInstall((event) => dispatch({ type: 'download', event }));
    await updater.restart();
  } catch (failure) {
    dispatch({ type: 'installFailed', failure });
  }
}
