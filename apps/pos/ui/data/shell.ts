// The shell's own operations (the window's look, opening allowed addresses), reached over the same channel as
// commands but named "<plug-in>:<call>". Screens use these and never the channel itself.
import { invokeNative } from './native';

interface WebkitHandlers {
  messageHandlers?: { qiv?: unknown };
}

/** True inside the native window; false in a browser served by the serve host. */
export function isInWindow(): boolean {
  const webkit = (globalThis as { webkit?: WebkitHandlers }).webkit;
  return Boolean(webkit?.messageHandlers?.qiv);
}

export const shellCalls = {
  /** Opens an allowed address (WhatsApp chat links, the owner dashboard, the tariff page) in the user's browser. */
  openUrl: (url: string) => invokeNative<null>('opener:open_url', { url }),
  windowSetTheme: (theme: 'dark' | 'light') => invokeNative<null>('window:set_theme', { theme }),
  windowSetBackgroundColor: (color: string) => invokeNative<null>('window:set_background_color', { color }),
  /** The folder chooser; null when the user cancels (and in the serve host unless a test names a folder). */
  chooseFolder: (title: string) => invokeNative<string | null>('dialog:choose_folder', { title }),
  /** One file to open; null when the user cancels (and in the serve host unless a test names a file). */
  openFile: (title: string, filters: FileFilter[]) =>
    invokeNative<string | null>('dialog:open_file', { title, filters }),
  /** The feed's newer version, or null. Fails with "plugin updater not found" in a build without a feed. */
  updaterCheck: () => invokeNative<UpdateOffer | null>('updater:check'),
  /** Downloads the offered version, checks its signature and puts it in place; answers when done. */
  updaterDownloadAndInstall: () => invokeNative<null>('updater:download_and_install'),
  /** How far the current or last download got. */
  updaterProgress: () => invokeNative<UpdaterProgress>('updater:progress'),
  /** Ends this process in order and starts the program file again (the installed update). */
  processRestart: () => invokeNative<null>('process:restart'),
};

/** One entry of the file chooser's type list: a label and the extensions it shows (no dot). */
export interface FileFilter {
  name: string;
  extensions: string[];
}

/** What the updater's check answers when the feed offers a newer version. */
export interface UpdateOffer {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
}

/** The updater's download count; `contentLength` is null when the feed sent no length. */
export interface UpdaterProgress {
  started: boolean;
  contentLength: number | null;
  received: number;
}
