// A screen's script that fails to load (an old page after the program was replaced, say)
// reloads the page once. A flag in session storage keeps a second failure from reloading
// again, so a script that truly cannot load ends in the router's error state, not a loop.
// The reload belongs to the route that shows the screen: the same script fetched ahead (the
// router's link preloads, the scripts fetched while sign-in shows) fails quietly, and the route's
// own load tries it again. The router's lazy screens would reload once more by themselves, and
// every reload signs the user out.
import { useEffect, useState } from 'react';

import { loadWholeCatalogue } from '../i18n/i18n';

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

/** Whether this tab still has its one reload; false when the flag cannot be read. */
function reloadLeft(storage: FlagStorage): boolean {
  try {
    return storage.getItem(CHUNK_RELOAD_FLAG) === null;
  } catch {
    return false;
  }
}

/** A screen's script that could not be loaded. */
export class ScreenScriptError extends Error {
  constructor(cause: unknown) {
    super("a screen's script could not be loaded", { cause });
    this.name = 'ScreenScriptError';
  }
}

/**
 * The loader of a lazy route screen, which also waits for the whole message catalogue. The router reloads the page on its own when the failure
 * reads as a missing module; under this error's name the failure goes to the route's error
 * state instead, which spends the tab's one reload (`useReloadForFailedScript`).
 */
export function screenScript<T>(load: () => Promise<T>): () => Promise<T> {
  return () =>
    // The screens past the first ones show texts of the whole catalogue: it comes with them.
    Promise.all([load(), loadWholeCatalogue()]).then(
      ([module]) => module,
      (cause: unknown) => {
        throw new ScreenScriptError(cause);
      },
    );
}

/**
 * For a route's error state: when the route's screen script failed and the tab has its reload
 * left, reloads the page and answers true (show nothing meanwhile); otherwise false.
 */
export function useReloadForFailedScript(error: unknown): boolean {
  const [reloading, setReloading] = useState(() => error instanceof ScreenScriptError && reloadLeft(window.sessionStorage));
  useEffect(() => {
    if (!reloading) return;
    const storage = window.sessionStorage;
    // A flag that could not be written means no reload: the error state shows after all.
    if (!reloadOnceForFailedChunk(storage, () => window.location.reload()) && reloadLeft(storage)) setReloading(false);
  }, [reloading]);
  return reloading;
}

/**
 * A script that a screen loads on demand outside the router (the spreadsheet library): the same
 * one reload for a failure; once it is spent the failure is the caller's.
 */
export function onDemandScript<T>(load: () => Promise<T>): Promise<T> {
  return load().catch((cause: unknown) => {
    if (reloadOnceForFailedChunk(window.sessionStorage, () => window.location.reload())) return new Promise<never>(() => {});
    throw cause;
  });
}

const USER_ACTS = ['pointermove', 'pointerdown', 'keydown', 'focusin'] as const;

/**
 * Fetches scripts ahead of the routes that will need them, from the user's first move on the
 * screen shown: by then that screen has its own scripts and data, so the fetch is never in its
 * way. A failure here is left to the route, which loads the script again.
 */
export function fetchAheadWhenUserActs(win: Window, loads: readonly (() => Promise<unknown>)[]): void {
  if (loads.length === 0) return;
  const start = () => {
    for (const type of USER_ACTS) win.removeEventListener(type, start, true);
    for (const load of loads) load().catch(() => {});
  };
  for (const type of USER_ACTS) win.addEventListener(type, start, { capture: true, passive: true });
}
