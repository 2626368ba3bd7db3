// The frame's keys on the window: F1 and F3 go to sell and purchases (not while a dialog is
// open), Ctrl+K or Cmd+K opens or closes the palette (also over a dialog). A handled key never
// reaches the browser's own action (F1 help, F3 find, Ctrl+K search).
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useRef } from 'react';

import type { SessionUser } from '../../../kit/store/session_user';
import { shortcutFor } from '../shortcuts';

/** Any modal dialog on screen, the palette included. */
export function anyDialogOpen(doc: Document = document): boolean {
  return doc.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
}

export function useShellShortcuts(pathname: string, user: SessionUser, togglePalette: () => void): void {
  const navigate = useNavigate();
  const latest = useRef({ pathname, user, togglePalette });
  latest.current = { pathname, user, togglePalette };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const at = latest.current;
      // A dialog only takes shortcuts away: a key that is none without one needs no look for
      // dialogs, a walk of the whole page (a scanner's every digit would pay for it).
      if (shortcutFor(event, { pathname: at.pathname, user: at.user, dialogOpen: false }) === null) return;
      const action = shortcutFor(event, { pathname: at.pathname, user: at.user, dialogOpen: anyDialogOpen() });
      if (action === null) return;
      event.preventDefault();
      if (action.kind === 'togglePalette') at.togglePalette();
      else void navigate({ to: action.to });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate]);
}
