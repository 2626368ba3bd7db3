// Makes the native window follow the page's theme: its dark/light preference and the
// background painted before the page draws. Only the window has a shell to ask; in serve mode
// (a plain browser) there is nothing to do.
import { isInWindow, shellCalls } from '../../data';

export interface WindowThemeShell {
  setTheme(theme: 'dark' | 'light'): Promise<unknown>;
  setBackgroundColor(color: string): Promise<unknown>;
}

/** The window's shell calls, or null outside the window. */
export function windowThemeShell(): WindowThemeShell | null {
  if (!isInWindow()) return null;
  return { setTheme: shellCalls.windowSetTheme, setBackgroundColor: shellCalls.windowSetBackgroundColor };
}

/** Asks the window for the dark or light look and the given background. Never fails. */
export async function applyWindowTheme(
  isNight: boolean,
  bg: string,
  shell: WindowThemeShell | null = windowThemeShell(),
): Promise<void> {
  if (!shell) return;
  try {
    await shell.setTheme(isNight ? 'dark' : 'light');
  } catch {
    // A window that cannot change its look keeps the old one; the page is themed regardless.
  }
  if (!/^#[0-9a-fA-F]{6}$/.test(bg)) return;
  try {
    await shell.setBackgroundColor(bg);
  } catch {
    // As above.
  }
}
