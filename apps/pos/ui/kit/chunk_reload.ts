// A screen's script that fails to load (an old page after the program was replaced, say)
// reloads the page once. A flag in session storage keeps a second failure from reloading
// again, so a script that truly cannot load ends in the router's error state, not a loop.
// This is the only rule: the router's lazy screens would reload once more by themselves, and
// every reload signs the user out.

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

/** A screen's script that could not be loaded, after the one reload was spent. */
export class ScreenScriptError extends Error {
  constructor(cause: unknown) {
    super("a screen's script could not be loaded", { cause });
    this.name = 'ScreenScriptError';
  }
}

/**
 * The loader of a lazy route screen. The router reloads the page on its own when the failure
 * reads as a missing module; under this error's name the failure goes straight to its error
 * state instead.
 */
export function screenScript<T>(load: () => Promise<T>): () => Promise<T> {
  return () =>
    load().catch((cause: unknown) => {
      throw new ScreenScriptError(cause);
    });
}
