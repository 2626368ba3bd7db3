// A screen's script that fails to load (an old page after the program was replaced, say)
// reloads the page once. A flag in session storage keeps a second failure from reloading
// again, so a script that truly cannot load ends in the router's error state, not a loop.

export const CHUNK_RELOAD_FLAG = 'qiv.chunkReloaded';

type FlagStorage = Pick<Storage, 'getItem' | 'setItem'>;

/** Reloads for the first failed load of this tab; true when it did. */
export function reloadOnceForFailedChunk(storage: FlagStorage, reload: () => void): boolean {
  try {
    if (storage.getItem(CHUNK_RELOAD_FLAG) !== null) return false;
    storage.setItem(CHUNK_RELOAD_FLAG, '1');
  } catch {
    // Without a flag that survives the reload, reloading could repeat forever.
    return false;
  }
  reload();
  return true;
}

/** Hooks the bundler's failed-load event of the page. */
export function installChunkReload(win: Window): void {
  win.addEventListener('vite:preloadError', (event) => {
    if (reloadOnceForFailedChunk(win.sessionStorage, () => win.location.reload())) event.preventDefault();
  });
}
