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
  /** Opens an allowed address (WhatsApp chat links, the owner dashboard) in the user's browser. */
  openUrl: (url: string) => invokeNative<null>('opener:open_url', { url }),
  windowSetTheme: (theme: 'dark' | 'light') => invokeNative<null>('window:set_theme', { theme }),
  windowSetBackgroundColor: (color: string) => invokeNative<null>('window:set_background_color', { color }),
};
